// milaro-tool: the viewer's decoders and effects from the command line.
#include <cstdio>
#include <cstring>

#include "tools/milaro-tool/commands.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: milaro-tool decode [--spi-dir DIR] [--time [--again]] INPUT OUTPUT.bmp\n"
               "       milaro-tool effect fire|ripple|tunnel|lifegame --frames N [--seed S] [--time]"
               " INPUT|--gen WxH OUTPUT.bmp\n"
               "       milaro-tool extensions [--spi-dir DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "decode") == 0) return RunDecode(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "effect") == 0) return RunEffect(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "extensions") == 0) return RunExtensions(argc - 2, argv + 2);
  return Usage();
}
