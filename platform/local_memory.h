// Local-memory handles: the blocks in which Susie plug-ins hand back pictures.
// Windows: LocalAlloc / LocalLock / LocalUnlock / LocalFree / LocalSize.
// POSIX:   a small equivalent on malloc. The project's own POSIX plug-ins compile
//          local_memory_posix.cpp into themselves, so a block one side allocates the
//          other side can lock and free (both use the process's one malloc).
//          A handle is never the address of its data; LocalLock gives that.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/types.h"

// The allocation flags, spelt as the Windows headers spell them.
#ifndef LMEM_FIXED
#define LMEM_FIXED 0x0
#define LMEM_MOVEABLE 0x2
#define LMEM_ZEROINIT 0x40
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#endif

namespace platform {

// A block of `bytes` bytes (zeroed with LMEM_ZEROINIT); null when there is no memory.
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
// Address of the block's data; null for a null handle.
void* LocalLock(HLOCAL block);
// Undoes one LocalLock. FALSE once the block is no longer locked.
BOOL LocalUnlock(HLOCAL block);
// Frees the block. Null on success (also for a null handle), as the Win32 call.
HLOCAL LocalFree(HLOCAL block);
// Size the block was allocated with; 0 for a null handle.
std::size_t LocalSize(HLOCAL block);

// Owns one block and frees it when it goes out of scope.
class ScopedLocal {
 public:
  explicit ScopedLocal(HLOCAL block = nullptr) : m_block(block) {}
  ~ScopedLocal() { LocalFree(m_block); }
  ScopedLocal(const ScopedLocal&) = delete;
  ScopedLocal& operator=(const ScopedLocal&) = delete;
  HLOCAL get() const { return m_block; }
  HLOCAL release() {
    HLOCAL block = m_block;
    m_block = nullptr;
    return block;
  }

 private:
  HLOCAL m_block;
};

// Keeps one block locked while it is in scope.
class ScopedLocalLock {
 public:
  explicit ScopedLocalLock(HLOCAL block) : m_block(block), m_data(LocalLock(block)) {}
  ~ScopedLocalLock() {
    if (m_data) LocalUnlock(m_block);
  }
  ScopedLocalLock(const ScopedLocalLock&) = delete;
  ScopedLocalLock& operator=(const ScopedLocalLock&) = delete;
  void* get() const { return m_data; }

 private:
  HLOCAL m_block;
  void* m_data;
};

// A new movable block holding a copy of `size` bytes; null when there is no memory.
inline HLOCAL LocalCopy(const void* data, std::size_t size) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, size);
  if (!block) return nullptr;
  ScopedLocalLock lock(block);
  if (!lock.get()) {
    LocalFree(block);
    return nullptr;
  }
  if (size) std::memcpy(lock.get(), data, size);
  return block;
}

}  // namespace platform
