// CSpiPlugin: one loaded Susie plug-in library.
//
// Load binds the library's entry points by name and reads its kind from the interface
// version text. A record is empty (no library, every member cleared) or holds exactly
// one library reference, released once by Unload, a later Load or the destructor.
// Records move (carrying the reference) but are never copied.
// A record loaded with LoadInHelper holds no library of this process: its plug-in runs
// in the 32-bit helper (see spi_helper.h); its m_hModule and entry-point members stay
// null.
// The record reaches its plug-in through one of the two ways of spi_calls.h and applies
// the same policy over either: a fixed answer when an entry point is missing instead of
// a call through null, a failing picture call retried once at offset 128, a failed
// call's text handle never trusted, and, once the plug-in has crashed or hung the
// helper (or answered what does not parse), every later call answered as that call
// fails, without asking the helper: a new record (the plug-in list loaded again) asks
// it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/types.h"
#include "plugins/spi_calls.h"
#include "plugins/spi_interface.h"

class CSpiHelper;
class CSpiPicture;

class CSpiPlugin {
 public:
  CSpiPlugin();
  virtual ~CSpiPlugin();
  CSpiPlugin(CSpiPlugin&& other) noexcept;
  CSpiPlugin& operator=(CSpiPlugin&& other) noexcept;
  CSpiPlugin(const CSpiPlugin&) = delete;
  CSpiPlugin& operator=(const CSpiPlugin&) = delete;

  // 1 when the library at path was loaded and has GetPluginInfo, else 0 (and the
  // record is empty). Whatever the record held is released first.
  int Load(const char* path);
  // Has the helper load the plug-in at path; 1 when it did and the plug-in has
  // GetPluginInfo, else 0 (and the record is empty). Whatever the record held is
  // released first.
  int LoadInHelper(const char* path, std::shared_ptr<CSpiHelper> helper);
  void Unload();
  bool IsInHelper() const;
  // True once the plug-in has made the helper fail (see above).
  bool FailedInHelper() const { return m_bFailedInHelper; }

  // The plug-in's GetPluginInfo; 0 without the entry point.
  int GetPluginInfo(int infoNo, char* buffer, int bufferSize);
  // Filter pair k: the description (info 2k+3) decides whether it exists, then the
  // pattern (info 2k+2) is read as the plug-in leaves it. 1 when the pair exists.
  int GetFilterPair(int k, char* description, char* pattern, int bufferSize);
  // The plug-in's IsSupported with a file handle or a header buffer; 0 without it.
  int IsSupported(const char* fileName, void* fileOrHeader);
  // Opens the file (no sharing) and asks IsSupported with its handle. 0 when the
  // name is null, the entry point is missing or the file cannot be opened.
  int IsSupportedFile(const char* fileName);
  // GetPictureInfo at offset 0, and once more at offset 128 when that fails.
  // -1 without the entry point. After a failing call info->hTextInfo is null: a
  // plug-in that fails may leave anything there (a block it has freed, garbage), and
  // neither LocalFree nor LocalSize can be trusted with such a handle on Windows, so
  // the host never touches it (at worst a text block of a failing plug-in leaks).
  int GetPictureInfo(const char* fileName, SpiPictureInfo* info);
  // GetPicture at offset 0; a result other than 0 or 1 is retried once at offset 128.
  // Handles a failing first call wrote are freed before the retry. -1 without the
  // entry point.
  int GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits,
                 SpiProgressCallback progress, LONG_PTR userData);
  // The same into *picture (which holds whatever the plug-in handed back, whatever the
  // result); a plug-in in the helper hands its picture over without a copy.
  int GetPicture(const char* fileName, CSpiPicture* picture, SpiProgressCallback progress, LONG_PTR userData);

  HMODULE m_hModule;
  std::string m_strModulePath;
  std::string m_strFileName;
  BYTE m_nType;
  SpiGetPluginInfo m_pfnGetPluginInfo;
  SpiIsSupported m_pfnIsSupported;
  SpiGetPictureInfo m_pfnGetPictureInfo;
  SpiGetPicture m_pfnGetPicture;
  SpiGetPreview m_pfnGetPreview;
  SpiGetArchiveInfo m_pfnGetArchiveInfo;
  SpiGetFileInfo m_pfnGetFileInfo;
  SpiGetFile m_pfnGetFile;
  SpiConfigurationDlg m_pfnConfigurationDlg;

 private:
  BYTE QueryType();
  void Clear();
  // Whether the record has the entry point (a library or a helper's plug-in with it).
  bool Has(CSpiCalls::Entry entry) const;
  // One raw call: call(calls) through the record's way; a failure of the helper while
  // the plug-in ran is remembered.
  template <typename Call>
  int Ask(Call call);
  // call(calls, offset) at offset 0 and, unless taken(result) or the plug-in could not
  // answer, once more at offset 128 after discard() has let go of what the first left.
  template <typename Call, typename Taken, typename Discard>
  int AskWithRetry(Call call, Taken taken, Discard discard);

  std::unique_ptr<CSpiCalls> m_pCalls;
  bool m_bFailedInHelper;
};
