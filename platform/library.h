// Dynamic libraries loaded by path, for the plug-in host.
// Windows: LoadLibraryA / GetModuleFileNameA / GetProcAddress / FreeLibrary.
// POSIX:   dlopen / dlinfo + realpath / dlsym / dlclose.
// Each load hands back one reference, which ReleaseLibrary drops exactly once.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// Loads the library at path. Windows applies its search rules to a bare name; POSIX
// takes a name without '/' as a file of the current folder.
// Null when it cannot be loaded.
HMODULE LoadLibraryFile(const char* path);

// Full path of a loaded library as the system reports it for the handle; empty when
// the system reports nothing.
std::string ModuleFilePath(HMODULE module);

// Address of the exported entry point with exactly this name, or null.
void* LibrarySymbol(HMODULE module, const char* name);

// Drops the reference that LoadLibraryFile handed back. Null is ignored.
void ReleaseLibrary(HMODULE module);

}  // namespace platform
