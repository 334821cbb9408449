// CSpiPlugin: one Susie plug-in as the program uses it, the policy around its calls.
//
// Load has the library loaded in this process (CSpiLibrary, which binds its entry points
// once); LoadInHelper has the plug-in helper load it (spi_helper.h). Either way the
// record reaches the plug-in through one of the two ways of spi_calls.h and applies the
// same policy over it: the kind read from the interface version text, a fixed answer
// when an entry point is missing instead of a call through null, a failing picture call
// retried once at offset 128, a failed call's text handle never trusted, and, once the
// plug-in has crashed or hung the helper (or answered what does not parse), every later
// call answered as that call fails, without asking the helper: a new record (the plug-in
// list loaded again) asks it again. A file test that times out (a sleeping disk can
// make a good plug-in slow) counts only once kSlowAnswersToFail of them follow each
// other; any call the plug-in answers forgets them.
// A record is empty (no plug-in, every member cleared) or holds exactly one plug-in; it
// moves (carrying the library reference, and leaving the source empty) but is never
// copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/types.h"
#include "plugins/spi_calls.h"
#include "plugins/spi_interface.h"
#include "plugins/spi_library.h"

class CSpiHelper;
class CSpiPicture;

namespace spi_detail {

// A value that a move hands over and leaves as T{} in the source.
template <typename T>
class Cleared {
 public:
  Cleared() = default;
  Cleared(T value) : m_value(value) {}  // NOLINT: used as a T
  Cleared(Cleared&& other) noexcept : m_value(std::exchange(other.m_value, T{})) {}
  Cleared& operator=(Cleared&& other) noexcept {
    m_value = std::exchange(other.m_value, T{});
    return *this;
  }
  Cleared& operator=(T value) {
    m_value = value;
    return *this;
  }
  operator T() const { return m_value; }  // NOLINT: used as a T

 private:
  T m_value{};
};

}  // namespace spi_detail

class CSpiPlugin {
 public:
  // File tests in a row that time out before the plug-in is held to have failed.
  static constexpr int kSlowAnswersToFail = 2;

  CSpiPlugin() = default;
  virtual ~CSpiPlugin() = default;
  CSpiPlugin(CSpiPlugin&&) noexcept = default;
  CSpiPlugin& operator=(CSpiPlugin&&) noexcept = default;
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
  bool IsInHelper() const { return m_pCalls && !m_pCalls->Library(); }
  // True once the plug-in has made the helper fail (see above).
  bool FailedInHelper() const { return m_bFailedInHelper; }

  // The library of this process and its entry points; null and all null for an empty
  // record and for a plug-in in the helper.
  HMODULE Module() const { return Library().Module(); }
  const SpiEntryPoints& Entries() const { return Library().Entries(); }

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
  // GetPicture at offset 0 into *picture; a result other than 0 or 1 is retried once at
  // offset 128, after what the first call handed back is let go. *picture holds what
  // the plug-in handed back, whatever the result; a plug-in in the helper hands its
  // picture over without a copy. -1 without the entry point.
  int GetPicture(const char* fileName, CSpiPicture* picture, SpiProgressCallback progress, LONG_PTR userData);
  // The same as two local-memory blocks that the caller frees (either may be null,
  // whatever the result); 4 when there is no memory for them.
  int GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits, SpiProgressCallback progress,
                 LONG_PTR userData);

  std::string m_strModulePath;
  std::string m_strFileName;
  spi_detail::Cleared<BYTE> m_nType;

 private:
  const CSpiLibrary& Library() const;
  BYTE QueryType();
  // Whether the record has the entry point (a library or a helper's plug-in with it).
  bool Has(CSpiCalls::Entry entry) const { return m_pCalls && m_pCalls->Has(entry); }
  // Takes the plug-in reached through calls, named by modulePath.
  void Take(std::unique_ptr<CSpiCalls> calls, std::string modulePath);
  // One raw call: call(calls) through the record's way; a failure of the helper while
  // the plug-in ran is remembered (a time-out of a file test only as one of a row).
  template <typename Call>
  int Ask(Call call, bool fileTest = false);
  // call(calls, offset) at offset 0 and, unless taken(result) or the plug-in could not
  // answer, once more at offset 128 after discard() has let go of what the first left.
  template <typename Call, typename Taken, typename Discard>
  int AskWithRetry(Call call, Taken taken, Discard discard);

  std::unique_ptr<CSpiCalls> m_pCalls;
  spi_detail::Cleared<bool> m_bFailedInHelper;
  // File tests in a row that timed out.
  spi_detail::Cleared<int> m_nSlowAnswers;
};
