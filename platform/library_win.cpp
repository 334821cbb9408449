#include "platform/library.h"

#include <windows.h>

namespace platform {

HMODULE LoadLibraryFile(const char* path) {
  if (!path) return nullptr;
  // The search flags want a full path; a relative one is taken from the current folder.
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return nullptr;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  // The libraries a plug-in imports come from the plug-in's own folder and the
  // system's, never from the current directory or PATH.
  HMODULE module = ::LoadLibraryExA(full.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Systems without these flags (Windows 7 before KB2533623) refuse them: the older
  // form, which also searches the plug-in's folder first.
  if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER)
    module = ::LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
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

void RemoveCurrentDirectoryFromLibrarySearch() {
  ::SetDllDirectoryA("");
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories"))))
      set(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
}

}  // namespace platform
