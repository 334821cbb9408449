// Dynamic libraries loaded by path, for the plug-in host.
// Windows: LoadLibraryExA / GetModuleFileNameA / GetProcAddress / FreeLibrary.
// POSIX:   dlopen / dlinfo + realpath / dlsym / dlclose.
// Each load hands back one reference, which ReleaseLibrary drops exactly once.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// Loads the library at path; a name without a folder is a file of the current folder.
// On Windows the libraries it imports are looked for in its own folder and the
// system's folders only (not the current directory, not PATH).
// Null when it cannot be loaded.
HMODULE LoadLibraryFile(const char* path);

// Full path of a loaded library as the system reports it for the handle; empty when
// the system reports nothing.
std::string ModuleFilePath(HMODULE module);

// Address of the exported entry point with exactly this name, or null.
void* LibrarySymbol(HMODULE module, const char* name);

// Drops the reference that LoadLibraryFile handed back. Null is ignored.
void ReleaseLibrary(HMODULE module);

// Libraries the program or its plug-ins load by name are never taken from the current
// directory (a folder of pictures may hold anything): on Windows it leaves the search,
// and where the system offers it the search is the program's folder and the system's
// only. (POSIX: the loader never searches the current directory; nothing to do.)
void RemoveCurrentDirectoryFromLibrarySearch();

}  // namespace platform
