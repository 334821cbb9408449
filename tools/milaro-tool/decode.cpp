// milaro-tool decode [--spi-dir DIR] [--time [--again]] INPUT OUTPUT.bmp
// Decodes INPUT through the viewer's loader (CPictureLoader, as the viewer opens a
// file) and writes the picture buffer as an uncompressed BMP. OUTPUT is written only
// when INPUT was decoded.
// --time prints, as its last line, the milliseconds the plug-ins took to load (which
// starts the 64-bit program's helper of 32-bit plug-ins) and the read took:
// "ms_plugins=1.23 ms_read=45.67". --again reads INPUT a second time, with the first
// picture still held, as the viewer reads the next picture of a folder after a step:
// the same loader decodes it ahead into its spare (a built-in picture whose file was
// not written in the last two seconds; any other is read when asked, as the viewer
// reads it) and then takes it. It adds the time from the start of that read to the
// picture taken: " ms_again=40.12".
#include <cstdio>
#include <cstring>
#include <string>

#include "files/picture_loader.h"
#include "effects/effect.h"
#include "tools/milaro-tool/bmp_writer.h"
#include "tools/milaro-tool/commands.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: milaro-tool decode [--spi-dir DIR] [--time [--again]] INPUT OUTPUT.bmp\n");
  return 2;
}

}  // namespace

int RunDecode(int argc, char** argv) {
  std::string spiDir;  // the plug-in folder for extensions that are not built in
  bool time = false, again = false;
  int i = 0;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--spi-dir") == 0 && i + 1 < argc) {
      spiDir = argv[++i];
    } else if (std::strcmp(argv[i], "--time") == 0) {
      time = true;
    } else if (std::strcmp(argv[i], "--again") == 0) {
      again = true;
    } else {
      return Usage();
    }
  }
  if (argc - i != 2 || (again && !time)) return Usage();
  const char* input = argv[i];
  const char* output = argv[i + 1];

  CFrameTimer timer;
  CSpiPluginList plugins;
  if (!spiDir.empty()) plugins.LoadDirectory(spiDir.c_str());
  const double loadSeconds = timer.GetElapsed();
  timer.Restart();
  CPictureLoader loader(plugins);
  CDibImage dib;
  int width = 0;
  int height = 0;
  if (!loader.Read(input, dib, width, height)) {
    std::fprintf(stderr, "milaro-tool decode: %s: cannot be decoded\n", input);
    return 1;
  }
  const double readSeconds = timer.GetElapsed();
  if (!WriteBmp(output, dib)) {
    std::fprintf(stderr, "milaro-tool decode: %s: cannot be written\n", output);
    return 1;
  }
  double againSeconds = 0;
  if (again) {
    timer.Restart();
    loader.Prefetch(input);
    if (!loader.Read(input, dib, width, height)) {
      std::fprintf(stderr, "milaro-tool decode: %s: cannot be decoded again\n", input);
      return 1;
    }
    againSeconds = timer.GetElapsed();
  }
  if (time) {
    std::printf("ms_plugins=%.2f ms_read=%.2f", loadSeconds * 1000.0, readSeconds * 1000.0);
    if (again) std::printf(" ms_again=%.2f", againSeconds * 1000.0);
    std::printf("\n");
  }
  return 0;
}
