#include "platform/library.h"

#include <windows.h>

namespace platform {

HMODULE LoadLibraryFile(const char* path) {
  if (!path) return nullptr;
  return ::LoadLibraryA(path);
}

std::string ModuleFilePath(HMODULE module) {
  if (!module) return {};
  // GetModuleFileNameA truncates silently: grow until the whole path fits.
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size() - 1) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

void* LibrarySymbol(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(module, name));
}

void ReleaseLibrary(HMODULE module) {
  if (module) ::FreeLibrary(module);
}

}  // namespace platform
