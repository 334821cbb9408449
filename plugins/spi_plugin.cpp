#include "plugins/spi_plugin.h"

#include <cstring>
#include <utility>

#include "platform/file.h"
#include "platform/library.h"
#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"
#include "plugins/spi_helper.h"
#include "plugins/spi_helper_protocol.h"
#include "plugins/spi_picture.h"

namespace {

// Offset at which a picture behind a 128-byte MacBinary header starts.
constexpr LONG_PTR kRetryOffset = 128;

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(platform::LibrarySymbol(module, name));
}

void FreeHandle(HLOCAL* handle) {
  if (*handle) platform::LocalFree(*handle);
  *handle = nullptr;
}

}  // namespace

CSpiPlugin::CSpiPlugin() { Clear(); }

CSpiPlugin::~CSpiPlugin() { Unload(); }

CSpiPlugin::CSpiPlugin(CSpiPlugin&& other) noexcept : CSpiPlugin() { *this = std::move(other); }

CSpiPlugin& CSpiPlugin::operator=(CSpiPlugin&& other) noexcept {
  if (this == &other) return *this;
  Unload();
  m_hModule = other.m_hModule;
  m_strModulePath = std::move(other.m_strModulePath);
  m_strFileName = std::move(other.m_strFileName);
  m_nType = other.m_nType;
  m_pfnGetPluginInfo = other.m_pfnGetPluginInfo;
  m_pfnIsSupported = other.m_pfnIsSupported;
  m_pfnGetPictureInfo = other.m_pfnGetPictureInfo;
  m_pfnGetPicture = other.m_pfnGetPicture;
  m_pfnGetPreview = other.m_pfnGetPreview;
  m_pfnGetArchiveInfo = other.m_pfnGetArchiveInfo;
  m_pfnGetFileInfo = other.m_pfnGetFileInfo;
  m_pfnGetFile = other.m_pfnGetFile;
  m_pfnConfigurationDlg = other.m_pfnConfigurationDlg;
  m_pHelper = std::move(other.m_pHelper);
  m_nHelperEntries = other.m_nHelperEntries;
  m_bFailedInHelper = other.m_bFailedInHelper;
  other.Clear();
  return *this;
}

void CSpiPlugin::Clear() {
  m_hModule = nullptr;
  m_strModulePath.clear();
  m_strFileName.clear();
  m_nType = 0;
  m_pfnGetPluginInfo = nullptr;
  m_pfnIsSupported = nullptr;
  m_pfnGetPictureInfo = nullptr;
  m_pfnGetPicture = nullptr;
  m_pfnGetPreview = nullptr;
  m_pfnGetArchiveInfo = nullptr;
  m_pfnGetFileInfo = nullptr;
  m_pfnGetFile = nullptr;
  m_pfnConfigurationDlg = nullptr;
  m_pHelper.reset();
  m_nHelperEntries = 0;
  m_bFailedInHelper = false;
}

void CSpiPlugin::Unload() {
  if (m_hModule) platform::ReleaseLibrary(m_hModule);
  Clear();
}

int CSpiPlugin::Load(const char* path) {
  Unload();
  if (!path) return 0;
  m_hModule = platform::LoadLibraryFile(path);
  if (!m_hModule) return 0;
  // The full path as the system reports it for the handle; the given path when it
  // reports nothing.
  std::string modulePath = platform::ModuleFilePath(m_hModule);
  if (modulePath.empty()) modulePath = path;
  m_pfnGetPluginInfo = Lookup<SpiGetPluginInfo>(m_hModule, "GetPluginInfo");
  if (!m_pfnGetPluginInfo) {
    Unload();
    return 0;
  }
  m_nType = QueryType();
  m_strFileName = mbcs::FileNamePart(modulePath);
  m_strModulePath = std::move(modulePath);
  m_pfnIsSupported = Lookup<SpiIsSupported>(m_hModule, "IsSupported");
  m_pfnGetPictureInfo = Lookup<SpiGetPictureInfo>(m_hModule, "GetPictureInfo");
  m_pfnGetPicture = Lookup<SpiGetPicture>(m_hModule, "GetPicture");
  m_pfnGetPreview = Lookup<SpiGetPreview>(m_hModule, "GetPreview");
  m_pfnGetArchiveInfo = Lookup<SpiGetArchiveInfo>(m_hModule, "GetArchiveInfo");
  m_pfnGetFileInfo = Lookup<SpiGetFileInfo>(m_hModule, "GetFileInfo");
  m_pfnGetFile = Lookup<SpiGetFile>(m_hModule, "GetFile");
  m_pfnConfigurationDlg = Lookup<SpiConfigurationDlg>(m_hModule, "ConfigurationDlg");
  return 1;
}

int CSpiPlugin::LoadInHelper(const char* path, std::shared_ptr<CSpiHelper> helper) {
  Unload();
  if (!path || !helper) return 0;
  std::uint32_t entries = 0;
  std::string modulePath;
  if (!helper->Load(path, &entries, &modulePath)) return 0;
  if (modulePath.empty()) modulePath = path;
  // Later calls name the plug-in by the path the helper's system gave.
  m_strModulePath = std::move(modulePath);
  m_pHelper = std::move(helper);
  m_nHelperEntries = entries;
  m_nType = QueryType();
  m_strFileName = mbcs::FileNamePart(m_strModulePath);
  return 1;
}

bool CSpiPlugin::HasIsSupported() const {
  return m_pHelper ? (m_nHelperEntries & spi_helper::kHasIsSupported) != 0 : m_pfnIsSupported != nullptr;
}

bool CSpiPlugin::HasGetPictureInfo() const {
  return m_pHelper ? (m_nHelperEntries & spi_helper::kHasGetPictureInfo) != 0 : m_pfnGetPictureInfo != nullptr;
}

bool CSpiPlugin::HasGetPicture() const {
  return m_pHelper ? (m_nHelperEntries & spi_helper::kHasGetPicture) != 0 : m_pfnGetPicture != nullptr;
}

bool CSpiPlugin::HelperFailed() const { return m_pHelper && m_pHelper->LastCallFailed(); }

void CSpiPlugin::NoteHelperCall() {
  if (m_pHelper && m_pHelper->LastCallFailedInPlugin()) m_bFailedInHelper = true;
}

int CSpiPlugin::CallGetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) {
  if (m_pHelper) {
    const int r = m_pHelper->GetPictureInfo(m_strModulePath, fileName, offset, info);
    NoteHelperCall();
    return r;
  }
  return m_pfnGetPictureInfo(fileName, offset, 0, info);
}

int CSpiPlugin::CallGetPicture(const char* fileName, LONG_PTR offset, HLOCAL* bitmapInfo, HLOCAL* bits,
                               SpiProgressCallback progress, LONG_PTR userData) {
  // The helper gives its plug-ins a callback of its own that always says "go on".
  if (m_pHelper) {
    const int r = m_pHelper->GetPicture(m_strModulePath, fileName, offset, bitmapInfo, bits);
    NoteHelperCall();
    return r;
  }
  return m_pfnGetPicture(fileName, offset, 0, bitmapInfo, bits, progress, userData);
}

// The kind from the interface version text (info 0): "00" and two upper-case
// letters; I, A and X may carry M (0x80), C and E only N.
BYTE CSpiPlugin::QueryType() {
  char text[10] = {};
  const int n = GetPluginInfo(0, text, 9);
  if (n < 4) return 0;
  if (text[0] != '0' || text[1] != '0') return 0;
  static constexpr struct {
    char kind, variant;
    BYTE type;
  } kTypes[] = {
      {'I', 'N', 0x01}, {'I', 'M', 0x81}, {'A', 'N', 0x02}, {'A', 'M', 0x82},
      {'X', 'N', 0x04}, {'X', 'M', 0x84}, {'C', 'N', 0x10}, {'E', 'N', 0x20},
  };
  for (const auto& t : kTypes) {
    if (text[2] == t.kind && text[3] == t.variant) return t.type;
  }
  return 0;
}

int CSpiPlugin::GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  if (m_pHelper) {
    if (m_bFailedInHelper) return 0;
    const int r = m_pHelper->GetPluginInfo(m_strModulePath, infoNo, buffer, bufferSize);
    NoteHelperCall();
    return r;
  }
  if (!m_pfnGetPluginInfo) return 0;
  return m_pfnGetPluginInfo(infoNo, buffer, bufferSize);
}

int CSpiPlugin::GetFilterPair(int k, char* description, char* pattern, int bufferSize) {
  if (GetPluginInfo(2 * k + 3, description, bufferSize) < 1) return 0;
  GetPluginInfo(2 * k + 2, pattern, bufferSize);
  return 1;
}

int CSpiPlugin::IsSupported(const char* fileName, void* fileOrHeader) {
  if (!HasIsSupported()) return 0;
  if (m_pHelper) {
    if (m_bFailedInHelper) return 0;
    // A handle of this process means nothing to the helper: it opens the file itself.
    // Anything else is the 2048-byte header.
    const bool isHandle = (reinterpret_cast<UINT_PTR>(fileOrHeader) >> 16) == 0;
    const int r = m_pHelper->IsSupported(m_strModulePath, fileName,
                                         isHandle ? nullptr : static_cast<const BYTE*>(fileOrHeader));
    NoteHelperCall();
    return r;
  }
  return m_pfnIsSupported(fileName, fileOrHeader);
}

int CSpiPlugin::IsSupportedFile(const char* fileName) {
  if (!fileName || !HasIsSupported()) return 0;
  // The helper opens the file as this process would (no sharing).
  if (m_pHelper) return IsSupported(fileName, nullptr);
  platform::ScopedFile file(platform::OpenFileForRead(fileName, platform::FileShare::kNone));
  if (!file.valid()) return 0;
  return m_pfnIsSupported(fileName, file.get());
}

int CSpiPlugin::GetPictureInfo(const char* fileName, SpiPictureInfo* info) {
  if (!HasGetPictureInfo()) return -1;
  if (m_bFailedInHelper) {
    if (info) info->hTextInfo = nullptr;
    return CSpiHelper::kFailed;
  }
  if (CallGetPictureInfo(fileName, 0, info) == 0) return 0;
  // What a failing call left in the text field is not trusted (see the header).
  if (info) info->hTextInfo = nullptr;
  if (HelperFailed()) return CSpiHelper::kFailed;
  const int r = CallGetPictureInfo(fileName, kRetryOffset, info);
  if (r != 0 && info) info->hTextInfo = nullptr;
  return r;
}

int CSpiPlugin::GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits,
                           SpiProgressCallback progress, LONG_PTR userData) {
  if (!HasGetPicture()) return -1;
  if (m_bFailedInHelper) {
    if (bitmapInfo) *bitmapInfo = nullptr;
    if (bits) *bits = nullptr;
    return CSpiHelper::kFailed;
  }
  const int r = CallGetPicture(fileName, 0, bitmapInfo, bits, progress, userData);
  if (r == 0 || r == 1) return r;
  if (bitmapInfo) FreeHandle(bitmapInfo);
  if (bits) FreeHandle(bits);
  if (HelperFailed()) return r;
  return CallGetPicture(fileName, kRetryOffset, bitmapInfo, bits, progress, userData);
}

int CSpiPlugin::GetPicture(const char* fileName, CSpiPicture* picture, SpiProgressCallback progress,
                           LONG_PTR userData) {
  picture->Reset();
  if (!m_pHelper) {
    HLOCAL info = nullptr;
    HLOCAL bits = nullptr;
    const int r = GetPicture(fileName, &info, &bits, progress, userData);
    picture->TakeLocal(info, bits);
    return r;
  }
  if (!HasGetPicture()) return -1;
  if (m_bFailedInHelper) return CSpiHelper::kFailed;
  int r = m_pHelper->GetPicture(m_strModulePath, fileName, 0, picture);
  NoteHelperCall();
  if (r == 0 || r == 1 || HelperFailed()) return r;
  r = m_pHelper->GetPicture(m_strModulePath, fileName, kRetryOffset, picture);
  NoteHelperCall();
  return r;
}
