/*
 * Resolves a plug-in library's entry points by name and keeps its module, entry table and path
 * together in one heap record. Load fills that record locally and moves it into the holder only at
 * the end, so a failed load leaves the holder empty. The accessors read through the record and
 * fall back to null or empty values when there is none.
 */
#include "plugins/spi_library.h"

#include "platform/library.h"

struct CSpiLibrary::Loaded {
  HMODULE module = nullptr;
  SpiEntryPoints entries;
  std::string path;
};

void CSpiLibrary::Release::operator()(Loaded* loaded) const {
  platform::ReleaseLibrary(loaded->module);
  delete loaded;
}

namespace {

template <typename Fn>
void Bind(HMODULE module, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(platform::LibrarySymbol(module, name));
}

}  // namespace

bool CSpiLibrary::Load(const char* path) {
  Unload();
  if (!path) return false;
  const HMODULE module = platform::LoadLibraryFile(path);
  if (!module) return false;
  std::unique_ptr<Loaded, Release> loaded(new Loaded);
  // From this assignment on, an early return runs Release, which frees the library and then the
  // record.
  loaded->module = module;
  SpiEntryPoints& e = loaded->entries;
  Bind(module, "GetPluginInfo", &e.m_pfnGetPluginInfo);
  if (!e.m_pfnGetPluginInfo) return false;  // the library is released on the way out
  Bind(module, "IsSupported", &e.m_pfnIsSupported);
  Bind(module, "GetPictureInfo", &e.m_pfnGetPictureInfo);
  Bind(module, "GetPicture", &e.m_pfnGetPicture);
  Bind(module, "GetPreview", &e.m_pfnGetPreview);
  Bind(module, "GetArchiveInfo", &e.m_pfnGetArchiveInfo);
  Bind(module, "GetFileInfo", &e.m_pfnGetFileInfo);
  Bind(module, "GetFile", &e.m_pfnGetFile);
  Bind(module, "ConfigurationDlg", &e.m_pfnConfigurationDlg);
  loaded->path = platform::ModuleFilePath(module);
  if (loaded->path.empty()) loaded->path = path;
  m_pLoaded = std::move(loaded);
  return true;
}

HMODULE CSpiLibrary::Module() const { return m_pLoaded ? m_pLoaded->module : nullptr; }

const SpiEntryPoints& CSpiLibrary::Entries() const {
  // Static, because the returned reference must outlive the call.
  static const SpiEntryPoints kNone;
  return m_pLoaded ? m_pLoaded->entries : kNone;
}

const std::string& CSpiLibrary::ModulePath() const {
  static const std::string kNone;
  return m_pLoaded ? m_pLoaded->path : kNone;
}
