// CSpiPluginList: the plug-ins the program has loaded, in load order, and the one
// place where the rest of the program meets them.
//
// LoadDirectory appends the picture (I-kind) plug-ins of a folder whose file names
// differ, without regard to case, from those loaded by earlier calls: the ones this
// program loads itself, then (64-bit Windows) the 32-bit `.spi` ones through the
// helper (spi_helper.h), which starts with the first of them and ends with the list; IsSupported
// asks every plug-in about a file through its handle; GetPicture decodes through the
// first plug-in that accepts the file's first 2 KB and hands back checked results;
// BuildFilter makes the open dialog's filter text. Nothing is cached between calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "plugins/spi_interface.h"
#include "plugins/spi_plugin.h"

class CSpiHelper;
class CSpiPicture;

class CSpiPluginList {
 public:
  // Codes of GetPicture: the interface's own.
  static constexpr int kOk = spi::kOk;
  static constexpr int kNotDecoded = spi::kUnknownFormat;
  static constexpr int kFileError = spi::kReadError;
  static constexpr int kBadArgument = spi::kInternalError;

  CSpiPluginList();
  virtual ~CSpiPluginList();
  CSpiPluginList(const CSpiPluginList&) = delete;
  CSpiPluginList& operator=(const CSpiPluginList&) = delete;

  // Loads the plug-in files of directory and appends the acceptable ones; returns
  // the number appended by this call.
  int LoadDirectory(const char* directory);
  // 1 when some plug-in, asked in order with the open file's handle, answers non-zero.
  int IsSupported(const char* fileName);
  // Decodes through the first plug-in that answers IsSupported with exactly 1 for the
  // file's first spi::kHeaderBytes bytes (zero-padded) and whose GetPicture succeeds
  // with a usable picture. On 0 the caller owns *bitmapInfo, *bits and info->hTextInfo; on any other
  // code both handles are null. Codes: 0 decoded, 2 no plug-in decoded it, 6 the file
  // cannot be read, 8 a null argument (info may be null).
  int GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits, SpiPictureInfo* info);
  // The same into *picture, which on 0 holds the checked picture (read in place when
  // the plug-in ran in the helper) and is empty otherwise; 8 when picture is null.
  int GetPicture(const char* fileName, CSpiPicture* picture, SpiPictureInfo* info);
  // "全ファイル(*.*)|*.*|", then prefix (may be null), then the plug-ins' entries. The
  // text stays valid until the next BuildFilter or the list's end.
  const char* BuildFilter(const char* prefix);
  // The number of filter pairs over all plug-ins.
  int CountFilterEntries();
  // Called after LoadDirectory keeps a plug-in, with the count now in the list.
  // Does nothing here and returns 1.
  virtual int OnPluginAdded(const char* fileName, const char* text, int count);

  int GetSize() const { return static_cast<int>(m_plugins.size()); }
  CSpiPlugin& operator[](int index) { return m_plugins[static_cast<std::size_t>(index)]; }

  // The helper of the 32-bit plug-ins; null until one is loaded.
  CSpiHelper* GetHelper() const { return m_pHelper.get(); }

 private:
  // Loads the files matching pattern (in this process, or in the helper) into the
  // records from p + a on; returns the new count a of kept plug-ins of this call.
  std::size_t LoadMatching(const std::string& pattern, bool inHelper, std::size_t p, std::size_t a);
  // The helper program, beside this one.
  static std::string HelperProgramPath();

  std::shared_ptr<CSpiHelper> m_pHelper;
  std::vector<CSpiPlugin> m_plugins;
  std::string m_strFilter;
  BYTE m_nTypeMask;
};
