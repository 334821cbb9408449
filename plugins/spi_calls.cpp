#include "plugins/spi_calls.h"

#include <utility>

#include "platform/file.h"
#include "plugins/spi_helper.h"
#include "plugins/spi_helper_protocol.h"
#include "plugins/spi_picture.h"

bool CSpiLibraryCalls::Has(Entry entry) const {
  switch (entry) {
    case kGetPluginInfo: return m_library.Entries().m_pfnGetPluginInfo != nullptr;
    case kIsSupported: return m_library.Entries().m_pfnIsSupported != nullptr;
    case kGetPictureInfo: return m_library.Entries().m_pfnGetPictureInfo != nullptr;
    case kGetPicture: return m_library.Entries().m_pfnGetPicture != nullptr;
  }
  return false;
}

int CSpiLibraryCalls::GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  return m_library.Entries().m_pfnGetPluginInfo(infoNo, buffer, bufferSize);
}

int CSpiLibraryCalls::IsSupported(const char* fileName, void* fileOrHeader) {
  return m_library.Entries().m_pfnIsSupported(fileName, fileOrHeader);
}

int CSpiLibraryCalls::IsSupportedFile(const char* fileName) {
  platform::ScopedFile file(platform::OpenFileForRead(fileName, platform::FileShare::kNone));
  if (!file.valid()) return 0;
  return m_library.Entries().m_pfnIsSupported(fileName, file.get());
}

int CSpiLibraryCalls::GetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) {
  return m_library.Entries().m_pfnGetPictureInfo(fileName, offset, 0, info);
}

int CSpiLibraryCalls::GetPicture(const char* fileName, LONG_PTR offset, CSpiPicture* picture,
                                 SpiProgressCallback progress, LONG_PTR userData) {
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  const int r = m_library.Entries().m_pfnGetPicture(fileName, offset, 0, &info, &bits, progress, userData);
  picture->TakeLocal(info, bits);
  return r;
}

CSpiHelperCalls::CSpiHelperCalls(std::shared_ptr<CSpiHelper> helper, std::string modulePath,
                                 std::uint32_t entries)
    : m_pHelper(std::move(helper)), m_strModulePath(std::move(modulePath)), m_nEntries(entries) {}

bool CSpiHelperCalls::Has(Entry entry) const {
  switch (entry) {
    case kGetPluginInfo: return true;  // the helper loads no plug-in without it
    case kIsSupported: return (m_nEntries & spi_helper::kHasIsSupported) != 0;
    case kGetPictureInfo: return (m_nEntries & spi_helper::kHasGetPictureInfo) != 0;
    case kGetPicture: return (m_nEntries & spi_helper::kHasGetPicture) != 0;
  }
  return false;
}

int CSpiHelperCalls::GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  return m_pHelper->GetPluginInfo(m_strModulePath, infoNo, buffer, bufferSize);
}

int CSpiHelperCalls::IsSupported(const char* fileName, void* fileOrHeader) {
  // A handle of this process means nothing to the helper: it opens the file itself.
  // Anything else is the header.
  return m_pHelper->IsSupported(m_strModulePath, fileName,
                                spi::IsFileHandle(fileOrHeader) ? nullptr : static_cast<const BYTE*>(fileOrHeader));
}

int CSpiHelperCalls::IsSupportedFile(const char* fileName) {
  // The helper opens the file as this process would (no sharing).
  return m_pHelper->IsSupported(m_strModulePath, fileName, nullptr);
}

int CSpiHelperCalls::GetPictureInfo(const char* fileName, LONG_PTR offset, SpiPictureInfo* info) {
  return m_pHelper->GetPictureInfo(m_strModulePath, fileName, offset, info);
}

int CSpiHelperCalls::GetPicture(const char* fileName, LONG_PTR offset, CSpiPicture* picture,
                                SpiProgressCallback, LONG_PTR) {
  return m_pHelper->GetPicture(m_strModulePath, fileName, offset, picture);
}

bool CSpiHelperCalls::LastCallFailed() const { return m_pHelper->LastCallFailed(); }

bool CSpiHelperCalls::LastCallFailedInPlugin() const { return m_pHelper->LastCallFailedInPlugin(); }

bool CSpiHelperCalls::LastCallTimedOut() const { return m_pHelper->LastCallTimedOut(); }
