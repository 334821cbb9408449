// The document's read through the plug-ins (ReadPictureByPlugins) with the fuzzing
// plug-in (fuzz_spi.cpp), whose answers, header and bits come from the fuzz input.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_file.h"
#include "plugins/plugin_picture.h"

namespace {

// The plug-in folder beside this program, loaded once.
CSpiPluginList& Plugins() {
  static CSpiPluginList* list = [] {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::abort();
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/')) + "/spi";
    auto* plugins = new CSpiPluginList;
    if (plugins->LoadDirectory(dir.c_str()) != 1) std::abort();
    return plugins;
  }();
  return *list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = WriteFuzzFile(data, size, "fz");
  // The buffer holds a picture, as the document does while another is opened.
  CDibImage dib;
  dib.Create(2, 3, 24);
  if (!dib.CreateSection(nullptr)) std::abort();
  const HBITMAP before = dib.m_hBitmap;
  int width = -1, height = -1;
  if (ReadPictureByPlugins(Plugins(), path.c_str(), dib, width, height)) {
    if (width != dib.GetWidth() || height != dib.GetHeight() || dib.GetBitCount() != 24) std::abort();
    TouchPicture(dib);
  } else if (width != -1 || height != -1 || (dib.m_hBitmap && dib.m_hBitmap != before)) {
    std::abort();  // a refused file changes nothing the caller sees
  }
  return 0;
}
