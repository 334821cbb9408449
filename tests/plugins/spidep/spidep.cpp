// A small library that a test plug-in imports, built twice under one file name: the
// copy beside the plug-in and a different copy planted in the current directory.
// SpiDepName tells which copy the loader gave the plug-in.
#include <windows.h>

extern "C" __declspec(dllexport) const char* SpiDepName() { return SPIDEP_NAME; }
