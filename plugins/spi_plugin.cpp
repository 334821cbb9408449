#include "plugins/spi_plugin.h"

#include <utility>

#include "platform/library.h"
#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"
#include "plugins/spi_helper.h"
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
  m_pCalls = std::move(other.m_pCalls);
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
  m_pCalls.reset();
  m_bFailedInHelper = false;
}

void CSpiPlugin::Unload() {
  // The calls go first: they must not outlive the library they call.
  m_pCalls.reset();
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
  m_pfnIsSupported = Lookup<SpiIsSupported>(m_hModule, "IsSupported");
  m_pfnGetPictureInfo = Lookup<SpiGetPictureInfo>(m_hModule, "GetPictureInfo");
  m_pfnGetPicture = Lookup<SpiGetPicture>(m_hModule, "GetPicture");
  m_pfnGetPreview = Lookup<SpiGetPreview>(m_hModule, "GetPreview");
  m_pfnGetArchiveInfo = Lookup<SpiGetArchiveInfo>(m_hModule, "GetArchiveInfo");
  m_pfnGetFileInfo = Lookup<SpiGetFileInfo>(m_hModule, "GetFileInfo");
  m_pfnGetFile = Lookup<SpiGetFile>(m_hModule, "GetFile");
  m_pfnConfigurationDlg = Lookup<SpiConfigurationDlg>(m_hModule, "ConfigurationDlg");
  m_pCalls = std::make_unique<CSpiLibraryCalls>(m_pfnGetPluginInfo, m_pfnIsSupported, m_pfnGetPictureInfo,
                                                m_pfnGetPicture);
  m_nType = QueryType();
  m_strFileName = mbcs::FileNamePart(modulePath);
  m_strModulePath = std::move(modulePath);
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
  m_pCalls = std::make_unique<CSpiHelperCalls>(std::move(helper), modulePath, entries);
  m_strModulePath = std::move(modulePath);
  m_nType = QueryType();
  m_strFileName = mbcs::FileNamePart(m_strModulePath);
  return 1;
}

bool CSpiPlugin::IsInHelper() const { return m_pCalls && m_pCalls->InHelper(); }

bool CSpiPlugin::Has(CSpiCalls::Entry entry) const { return m_pCalls && m_pCalls->Has(entry); }

template <typename Call>
int CSpiPlugin::Ask(Call call) {
  const int r = call(*m_pCalls);
  if (m_pCalls->LastCallFailedInPlugin()) m_bFailedInHelper = true;
  return r;
}

template <typename Call, typename Taken, typename Discard>
int CSpiPlugin::AskWithRetry(Call call, Taken taken, Discard discard) {
  const int r = Ask([&](CSpiCalls& calls) { return call(calls, LONG_PTR{0}); });
  if (taken(r)) return r;
  discard();
  // A helper that failed (or could not start) is not asked again in this request.
  if (m_pCalls->LastCallFailed()) return r;
  return Ask([&](CSpiCalls& calls) { return call(calls, kRetryOffset); });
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
  if (!Has(CSpiCalls::kGetPluginInfo) || m_bFailedInHelper) return 0;
  return Ask([&](CSpiCalls& calls) { return calls.GetPluginInfo(infoNo, buffer, bufferSize); });
}

int CSpiPlugin::GetFilterPair(int k, char* description, char* pattern, int bufferSize) {
  if (GetPluginInfo(2 * k + 3, description, bufferSize) < 1) return 0;
  GetPluginInfo(2 * k + 2, pattern, bufferSize);
  return 1;
}

int CSpiPlugin::IsSupported(const char* fileName, void* fileOrHeader) {
  if (!Has(CSpiCalls::kIsSupported) || m_bFailedInHelper) return 0;
  return Ask([&](CSpiCalls& calls) { return calls.IsSupported(fileName, fileOrHeader); });
}

int CSpiPlugin::IsSupportedFile(const char* fileName) {
  if (!fileName || !Has(CSpiCalls::kIsSupported) || m_bFailedInHelper) return 0;
  return Ask([&](CSpiCalls& calls) { return calls.IsSupportedFile(fileName); });
}

int CSpiPlugin::GetPictureInfo(const char* fileName, SpiPictureInfo* info) {
  if (!Has(CSpiCalls::kGetPictureInfo)) return -1;
  // What a failing call left in the text field is not trusted (see the header).
  const auto distrustText = [info] {
    if (info) info->hTextInfo = nullptr;
  };
  if (m_bFailedInHelper) {
    distrustText();
    return CSpiHelper::kFailed;
  }
  const int r = AskWithRetry(
      [&](CSpiCalls& calls, LONG_PTR offset) { return calls.GetPictureInfo(fileName, offset, info); },
      [](int result) { return result == 0; }, distrustText);
  if (r != 0) distrustText();
  return r;
}

int CSpiPlugin::GetPicture(const char* fileName, HLOCAL* bitmapInfo, HLOCAL* bits,
                           SpiProgressCallback progress, LONG_PTR userData) {
  if (!Has(CSpiCalls::kGetPicture)) return -1;
  if (m_bFailedInHelper) {
    if (bitmapInfo) *bitmapInfo = nullptr;
    if (bits) *bits = nullptr;
    return CSpiHelper::kFailed;
  }
  return AskWithRetry(
      [&](CSpiCalls& calls, LONG_PTR offset) {
        return calls.GetPicture(fileName, offset, bitmapInfo, bits, progress, userData);
      },
      [](int result) { return result == 0 || result == 1; },
      // Handles a failing first call wrote are freed before the retry.
      [&] {
        if (bitmapInfo) FreeHandle(bitmapInfo);
        if (bits) FreeHandle(bits);
      });
}

int CSpiPlugin::GetPicture(const char* fileName, CSpiPicture* picture, SpiProgressCallback progress,
                           LONG_PTR userData) {
  picture->Reset();
  if (!Has(CSpiCalls::kGetPicture)) return -1;
  if (m_bFailedInHelper) return CSpiHelper::kFailed;
  return AskWithRetry(
      [&](CSpiCalls& calls, LONG_PTR offset) {
        return calls.GetPicture(fileName, offset, picture, progress, userData);
      },
      [](int result) { return result == 0 || result == 1; }, [picture] { picture->Reset(); });
}
