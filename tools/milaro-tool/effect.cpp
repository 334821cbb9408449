#include <cstdio>

#include "tools/milaro-tool/commands.h"

int RunEffect(int, char**) {
  std::fprintf(stderr, "milaro-tool effect: not built yet\n");
  return 1;
}
