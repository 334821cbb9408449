// The viewer's read through the plug-ins (ReadPictureByPluginsInto) with the fuzzing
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
  // The spare holds a picture, as the viewer's does while another is read into it.
  CDibImage dib;
  dib.Create(2, 3, 24);
  if (!dib.CreateSection(nullptr)) std::abort();
  int width = -1, height = -1;
  if (ReadPictureByPluginsInto(Plugins(), path.c_str(), dib, width, height)) {
    if (width != dib.GetWidth() || height != dib.GetHeight() || dib.GetBitCount() != 24) std::abort();
    TouchPicture(dib);
  } else if (width != -1 || height != -1) {
    std::abort();  // a refused file gives no size
  }
  return 0;
}
