#include "platform/library.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace platform {

HMODULE LoadLibraryFile(const char* path) {
  if (!path) return nullptr;
  // dlopen searches the system's library folders for a name without '/'; a plug-in
  // named that way is a file of the current folder (where LoadLibraryA looks too).
  if (!std::strchr(path, '/')) {
    const std::string local = std::string("./") + path;
    return static_cast<HMODULE>(::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL));
  }
  // RTLD_LOCAL: every plug-in keeps its entry points to itself, as DLLs do.
  return static_cast<HMODULE>(::dlopen(path, RTLD_NOW | RTLD_LOCAL));
}

std::string ModuleFilePath(HMODULE module) {
  if (!module) return {};
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
    return {};
  // l_name is the path as it was opened (possibly relative); report it resolved.
  char resolved[PATH_MAX];
  if (::realpath(map->l_name, resolved)) return resolved;
  return map->l_name;
}

void* LibrarySymbol(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return ::dlsym(module, name);
}

void ReleaseLibrary(HMODULE module) {
  if (module) ::dlclose(module);
}

void RemoveCurrentDirectoryFromLibrarySearch() {}

}  // namespace platform
