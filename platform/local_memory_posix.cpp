#include "platform/local_memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The handle points at this header; the data follows it, aligned for any type.
struct alignas(alignof(std::max_align_t)) Block {
  std::size_t size;
  unsigned locks;
};

Block* ToBlock(HLOCAL block) { return static_cast<Block*>(block); }

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(-1) - sizeof(Block)) return nullptr;
  void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, sizeof(Block) + bytes)
                                         : std::malloc(sizeof(Block) + bytes);
  if (!memory) return nullptr;
  auto* block = static_cast<Block*>(memory);
  block->size = bytes;
  block->locks = 0;
  return block;
}

void* LocalLock(HLOCAL block) {
  if (!block) return nullptr;
  ++ToBlock(block)->locks;
  return ToBlock(block) + 1;
}

BOOL LocalUnlock(HLOCAL block) {
  if (!block || ToBlock(block)->locks == 0) return FALSE;
  return --ToBlock(block)->locks != 0;
}

HLOCAL LocalFree(HLOCAL block) {
  std::free(block);
  return nullptr;
}

std::size_t LocalSize(HLOCAL block) { return block ? ToBlock(block)->size : 0; }

}  // namespace platform
