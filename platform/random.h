// Random bytes from the system's generator, for names nobody else can guess.
// Windows: RtlGenRandom (advapi32).
// POSIX:   getrandom.
#pragma once

#include <cstddef>

namespace platform {

// Fills `size` bytes at `buffer`. False when the system gave fewer.
bool RandomBytes(void* buffer, std::size_t size);

}  // namespace platform
