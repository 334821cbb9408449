// milaro-tool decode [--spi-dir DIR] INPUT OUTPUT.bmp
// Decodes INPUT with the reader the viewer would choose and writes the picture
// buffer as an uncompressed BMP. OUTPUT is written only when INPUT was decoded.
#include <cstdio>
#include <cstring>
#include <string>

#include "document/picture_file.h"
#include "tools/milaro-tool/bmp_writer.h"
#include "tools/milaro-tool/commands.h"

int RunDecode(int argc, char** argv) {
  std::string spiDir;  // the plug-in folder for extensions that are not built in
  int i = 0;
  if (i < argc && std::strcmp(argv[i], "--spi-dir") == 0) {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: milaro-tool decode [--spi-dir DIR] INPUT OUTPUT.bmp\n");
      return 2;
    }
    spiDir = argv[i + 1];
    i += 2;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: milaro-tool decode [--spi-dir DIR] INPUT OUTPUT.bmp\n");
    return 2;
  }
  const char* input = argv[i];
  const char* output = argv[i + 1];

  CSpiPluginList plugins;
  if (!spiDir.empty()) plugins.LoadDirectory(spiDir.c_str());
  CDibImage dib;
  int width = 0;
  int height = 0;
  if (!ReadPicture(input, plugins, dib, width, height)) {
    std::fprintf(stderr, "milaro-tool decode: %s: cannot be decoded\n", input);
    return 1;
  }
  if (!WriteBmp(output, dib)) {
    std::fprintf(stderr, "milaro-tool decode: %s: cannot be written\n", output);
    return 1;
  }
  return 0;
}
