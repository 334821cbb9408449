#include <cstdio>

#include "tools/milaro-tool/commands.h"

int RunDecode(int, char**) {
  std::fprintf(stderr, "milaro-tool decode: not built yet\n");
  return 1;
}
