// CSpiLibrary: one Susie plug-in library loaded in this process, and the one typed
// table of its entry points, looked up by name once when it is loaded.
//
// The holder owns its library reference: it is released once, when the holder is
// emptied (Unload, a later Load) or destroyed; a move carries it along and leaves the
// source empty. Both the program and its plug-in helper load plug-ins through it; what
// the program does around the calls is CSpiPlugin's (spi_plugin.h).
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"
#include "plugins/spi_interface.h"

// The entry points of a plug-in; a null one is missing from the library.
struct SpiEntryPoints {
  SpiGetPluginInfo m_pfnGetPluginInfo = nullptr;
  SpiIsSupported m_pfnIsSupported = nullptr;
  SpiGetPictureInfo m_pfnGetPictureInfo = nullptr;
  SpiGetPicture m_pfnGetPicture = nullptr;
  SpiGetPreview m_pfnGetPreview = nullptr;
  SpiGetArchiveInfo m_pfnGetArchiveInfo = nullptr;
  SpiGetFileInfo m_pfnGetFileInfo = nullptr;
  SpiGetFile m_pfnGetFile = nullptr;
  SpiConfigurationDlg m_pfnConfigurationDlg = nullptr;
};

class CSpiLibrary {
 public:
  // True when the library at path was loaded and has GetPluginInfo (the only entry
  // point whose absence makes loading fail); otherwise the holder is empty. Whatever it
  // held is released first.
  bool Load(const char* path);
  void Unload() { m_pLoaded.reset(); }
  bool IsLoaded() const { return m_pLoaded != nullptr; }

  // Null when empty.
  HMODULE Module() const;
  // All null when empty.
  const SpiEntryPoints& Entries() const;
  // The full path the system reports for the library (the path it was loaded from
  // where the system reports none); empty when empty.
  const std::string& ModulePath() const;

 private:
  struct Loaded;
  struct Release {
    void operator()(Loaded* loaded) const;
  };
  std::unique_ptr<Loaded, Release> m_pLoaded;
};
