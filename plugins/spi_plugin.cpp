#include "plugins/spi_plugin.h"

#include <cstring>
#include <utility>

#include "platform/file.h"
#include "platform/library.h"
#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"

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
  if (!m_pfnGetPluginInfo) return 0;
  return m_pfnGetPluginInfo(infoNo, buffer, bufferSize);
}

int CSpiPlugin::GetFilterPair(int k, char* description, char* pattern, int bufferSize) {
  if (GetPluginInfo(2 * k + 3, description, bufferSize) < 1) return 0;
  GetPluginInfo(2 * k + 2, pattern, bufferSize);
  return 1;
}

int CSpiPlugin::IsSupported(const char* fileName, void* fileOrHeader) {
  if (!m_pfnIsSupported) return 0;
  return m_pfnIsSupported(fileName, fileOrHeader);
}

int CSpiPlugin::IsSupportedFile(const char* fileName) {
  if (!fileName || !m_pfnIsSupported) return 0;
  platform::ScopedFile file(platform::OpenFileForRead(fileName, platform::FileShare::kNone));
  if (!file.valid()) return 0;
  return m_pfnIsSupported(fileName, file.get());
}

int CSpiPlugin::GetPictureInfo(const char* fileName, SpiPictureInfo* info) {
  if (!m_pfnGetPictureInfo) return -1;
  if (m_pfnGetPictureInfo(fileName, 0, 0, info) == 0) return 0;
  // What a failing call left in the text field is not trusted (see the header).
  if (info) info->hTextInfo = nullptr;
  const int r = m_pfnGetPictureInfo(fileName, kRetryOffset, 0, info);
  if (r != 0 && info) info->hTextInfo = nullptr;
  return r;
}

int CSpiPlugin::GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits,
                           SpiProgressCallback progress, LONG_PTR userData) {
  if (!m_pfnGetPicture) return -1;
  const int r = m_pfnGetPicture(fileName, 0, 0, bitmapInfo, bits, progress, userData);
  if (r == 0 || r == 1) return r;
  if (bitmapInfo) FreeHandle(bitmapInfo);
  if (bits) FreeHandle(bits);
  return m_pfnGetPicture(fileName, kRetryOffset, 0, bitmapInfo, bits, progress, userData);
}
