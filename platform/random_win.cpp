#include "platform/random.h"

#include <windows.h>

#include <ntsecapi.h>

namespace platform {

// RtlGenRandom, from advapi32, which every program here loads anyway. The program used
// BCryptGenRandom before: with bcrypt.dll imported, the 32-bit program under the
// emulation could make no window at all (Wine's desktop process never started).
bool RandomBytes(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > 0x10000 ? 0x10000 : static_cast<ULONG>(size);
    if (!::RtlGenRandom(bytes, chunk)) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace platform
