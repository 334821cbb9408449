#include "plugins/spi_plugin_list.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dib_surface.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/helper_process.h"
#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"
#include "plugins/spi_helper.h"
#include "plugins/spi_picture.h"

namespace {

constexpr int kFilterTextBytes = 256;

// Some plug-ins call the progress callback without testing it for null: give them
// one that always says "go on".
int WINAPI NoProgress(int, int, LONG_PTR) { return 0; }

void FreeHandle(HLOCAL* handle) {
  if (*handle) platform::LocalFree(*handle);
  *handle = nullptr;
}

// True when the two blocks a plug-in handed back describe a picture that can be
// converted without reading past either block.
bool IsUsablePicture(const CSpiPicture& picture) {
  if (!picture.Info() || !picture.Bits()) return false;
  const std::size_t infoSize = picture.InfoBytes();
  const std::size_t bitsSize = picture.BitsBytes();
  if (infoSize < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, picture.Info(), sizeof h);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > infoSize || h.biPlanes != 1) return false;
  const int depth = h.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
    return false;
  std::uint64_t tableBytes = 0;
  if (h.biCompression == BI_BITFIELDS) {
    if (depth != 16 && depth != 32) return false;
    if (h.biSize < platform::kHeaderWithMasks) tableBytes = 3 * sizeof(DWORD);
  } else if (h.biCompression != BI_RGB) {
    return false;
  } else if (depth <= 8) {
    // A count above what the depth can index is read as the full table, as the
    // conversion does.
    const std::uint64_t entries = h.biClrUsed && h.biClrUsed < (1u << depth) ? h.biClrUsed : (1u << depth);
    tableBytes = entries * sizeof(RGBQUAD);
  }
  if (h.biSize + tableBytes > infoSize) return false;
  const std::int64_t width = h.biWidth;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  // The picture becomes a 24-bit buffer: the bound the built-in readers apply (divided,
  // as the product of two sizes near 2^31 passes 64 bits).
  if (width <= 0 || rows == 0 || DibStride(width, 24) > platform::kMaxDibBytes / rows) return false;
  return static_cast<std::uint64_t>(DibStride(width, depth) * rows) <= bitsSize;
}

}  // namespace

CSpiPluginList::CSpiPluginList() : m_nTypeMask(0x01) {}

CSpiPluginList::~CSpiPluginList() {
  // Libraries are freed in load order.
  for (auto& plugin : m_plugins) plugin.Unload();
}

int CSpiPluginList::LoadDirectory(const char* directory) {
  const std::size_t p = m_plugins.size();
  std::string folder = directory ? directory : "";
  if (folder.size() > 1 && !mbcs::EndsWithBackslash(folder)) folder += '\\';
  std::size_t a = LoadMatching(folder + kSpiFilePattern, false, p, 0);
  // Then the plug-ins this program cannot load itself, through the helper.
  if (kSpiHelperFilePattern[0]) a = LoadMatching(folder + kSpiHelperFilePattern, true, p, a);
  m_plugins.resize(p + a);
  m_plugins.shrink_to_fit();
  return static_cast<int>(a);
}

std::size_t CSpiPluginList::LoadMatching(const std::string& pattern, bool inHelper, std::size_t p, std::size_t a) {
  platform::FileFind finder;
  if (!finder.Begin(pattern.c_str())) return a;
  if (m_plugins.size() < p + a + 1) {
    m_plugins.reserve(p + a + 10);
    m_plugins.resize(p + a + 1);  // the record at p + a is an empty candidate
  }
  bool more = true;
  while (more) {
    more = finder.Next();
    const std::string path = finder.GetFilePath();
    if (path.empty()) continue;
    // After a kept plug-in this appends a fresh candidate, otherwise it reuses it.
    if (m_plugins.size() < p + a + 1) {
      if (m_plugins.capacity() < p + a + 1) m_plugins.reserve(m_plugins.capacity() + 10);
      m_plugins.resize(p + a + 1);
    }
    CSpiPlugin& candidate = m_plugins[p + a];
    if (inHelper) {
      // The helper starts when the first plug-in needs it.
      if (!m_pHelper) m_pHelper = std::make_shared<CSpiHelper>(HelperProgramPath());
      if (!candidate.LoadInHelper(path.c_str(), m_pHelper)) continue;
    } else if (!candidate.Load(path.c_str())) {
      continue;
    }
    if ((candidate.m_nType & m_nTypeMask) == 0) {
      candidate.Unload();
      continue;
    }
    bool loadedBefore = false;
    for (std::size_t i = 0; i < p && !loadedBefore; ++i) {
      loadedBefore = mbcs::EqualNoCase(candidate.m_strFileName, m_plugins[i].m_strFileName);
    }
    if (loadedBefore) {
      candidate.Unload();
      continue;
    }
    ++a;
    OnPluginAdded(candidate.m_strFileName.c_str(), "", static_cast<int>(p + a));
  }
  return a;
}

std::string CSpiPluginList::HelperProgramPath() {
  const std::string program = platform::ProgramPath();
  return program.substr(0, program.size() - mbcs::FileNamePart(program).size()) + CSpiHelper::kProgramName;
}

int CSpiPluginList::IsSupported(const char* fileName) {
  for (auto& plugin : m_plugins) {
    if (plugin.IsSupportedFile(fileName)) return 1;
  }
  return 0;
}

int CSpiPluginList::GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits,
                               SpiPictureInfo* info) {
  if (!fileName || !bitmapInfo || !bits) return kBadArgument;
  *bitmapInfo = nullptr;
  *bits = nullptr;
  CSpiPicture picture;
  const int r = GetPicture(fileName, &picture, info);
  if (r != kOk) return r;
  if (!picture.Release(bitmapInfo, bits)) {
    if (info) FreeHandle(&info->hTextInfo);
    return kNotDecoded;
  }
  return kOk;
}

int CSpiPluginList::GetPicture(const char* fileName, CSpiPicture* picture, SpiPictureInfo* info) {
  if (!fileName || !picture) return kBadArgument;
  picture->Reset();
  std::unique_ptr<BYTE[]> header;
  {
    platform::ScopedFile file(platform::OpenFileForRead(fileName, platform::FileShare::kNone));
    if (!file.valid()) return kFileError;
    // Zeroed, so a file shorter than the buffer is followed by zeros.
    header.reset(new (std::nothrow) BYTE[spi::kHeaderBytes]());
    if (!header) return kFileError;
    std::uint32_t read = 0;
    if (!platform::ReadFileBytes(file.get(), header.get(), spi::kHeaderBytes, &read)) return kFileError;
  }
  for (auto& plugin : m_plugins) {
    if (plugin.IsSupported(fileName, header.get()) != 1) continue;
    if (plugin.GetPicture(fileName, picture, NoProgress, 0) != 0 || !IsUsablePicture(*picture)) {
      // A failure of this plug-in: drop what it handed back and ask the next one.
      picture->Reset();
      continue;
    }
    if (info) {
      std::memset(info, 0, sizeof *info);
      plugin.GetPictureInfo(fileName, info);
    }
    return kOk;
  }
  return kNotDecoded;
}

int CSpiPluginList::CountFilterEntries() {
  int count = 0;
  char description[kFilterTextBytes];
  char pattern[kFilterTextBytes];
  for (auto& plugin : m_plugins) {
    for (int k = 0; plugin.GetFilterPair(k, description, pattern, kFilterTextBytes); ++k) ++count;
  }
  return count;
}

const char* CSpiPluginList::BuildFilter(const char* prefix) {
  m_strFilter = "全ファイル(*.*)|*.*|";
  if (prefix) m_strFilter += prefix;
  if (CountFilterEntries() == 0) return m_strFilter.c_str();
  m_strFilter += "SUSIE Plugin対応画像ファイル|";
  // Texts are cleared before each call and always end inside their buffers, whatever
  // a plug-in leaves there.
  char description[kFilterTextBytes + 1];
  char pattern[kFilterTextBytes + 1];
  auto forEachPair = [&](auto&& use) {
    for (auto& plugin : m_plugins) {
      for (int k = 0;; ++k) {
        std::memset(description, 0, sizeof description);
        std::memset(pattern, 0, sizeof pattern);
        if (!plugin.GetFilterPair(k, description, pattern, kFilterTextBytes)) break;
        use();
      }
    }
  };
  bool first = true;
  forEachPair([&] {
    if (!first) m_strFilter += ';';
    m_strFilter += pattern;
    first = false;
  });
  m_strFilter += '|';
  forEachPair([&] {
    m_strFilter += description;
    m_strFilter += " (";
    m_strFilter += pattern;
    m_strFilter += ")|";
    m_strFilter += pattern;
    m_strFilter += '|';
  });
  return m_strFilter.c_str();
}

int CSpiPluginList::OnPluginAdded(const char*, const char*, int) { return 1; }
