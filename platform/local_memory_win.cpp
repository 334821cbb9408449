#include "platform/local_memory.h"

#include <windows.h>

namespace platform {

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) { return ::LocalAlloc(flags, bytes); }

void* LocalLock(HLOCAL block) { return block ? ::LocalLock(block) : nullptr; }

BOOL LocalUnlock(HLOCAL block) { return block ? ::LocalUnlock(block) : FALSE; }

HLOCAL LocalFree(HLOCAL block) { return block ? ::LocalFree(block) : nullptr; }

std::size_t LocalSize(HLOCAL block) { return block ? ::LocalSize(block) : 0; }

}  // namespace platform
