/*
 * Holds a decoded picture's header and bits either as local-memory blocks it owns and keeps
 * locked, or as a header copy plus bits read in memory that a shared owner keeps valid. Readers
 * use the same pointers and sizes in both cases, and a non-null m_pOwner makes Release copy
 * instead of handing handles over. Both ways of filling start with Reset.
 */
#include "plugins/spi_picture.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/local_memory.h"

namespace {

// Locks a block taken over; its address and size, or null and 0.
const BYTE* LockBlock(HLOCAL block, std::size_t* bytes) {
  const auto* data = static_cast<const BYTE*>(platform::LocalLock(block));
  *bytes = data ? platform::LocalSize(block) : 0;
  return data;
}

void UnlockAndFree(HLOCAL* block, const BYTE* locked) {
  if (!*block) return;
  // A block that did not lock has a null pointer here and is freed without an unlock.
  if (locked) platform::LocalUnlock(*block);
  platform::LocalFree(*block);
  *block = nullptr;
}

}  // namespace

void CSpiPicture::Reset() {
  // The bits first, then the header, as a plug-in's own host would.
  UnlockAndFree(&m_hBits, m_pBits);
  UnlockAndFree(&m_hInfo, m_pInfo);
  m_pInfoCopy.reset();
  m_pOwner.reset();
  m_pInfo = m_pBits = nullptr;
  m_nInfoBytes = m_nBitsBytes = 0;
}

void CSpiPicture::TakeLocal(HLOCAL info, HLOCAL bits) {
  Reset();
  m_hInfo = info;
  m_hBits = bits;
  m_pInfo = LockBlock(info, &m_nInfoBytes);
  m_pBits = LockBlock(bits, &m_nBitsBytes);
}

bool CSpiPicture::SetShared(std::shared_ptr<const void> owner, const BYTE* info, std::size_t infoBytes,
                            const BYTE* bits, std::size_t bitsBytes) {
  Reset();
  if (info && infoBytes) {
    m_pInfoCopy.reset(new (std::nothrow) BYTE[infoBytes]);
    // Nothing has been set since Reset, so the picture is still empty here.
    if (!m_pInfoCopy) return false;
    std::memcpy(m_pInfoCopy.get(), info, infoBytes);
    m_pInfo = m_pInfoCopy.get();
    m_nInfoBytes = infoBytes;
  }
  if (bits && bitsBytes) {
    m_pBits = bits;
    m_nBitsBytes = bitsBytes;
  }
  m_pOwner = std::move(owner);
  return true;
}

bool CSpiPicture::Release(HLOCAL* info, HLOCAL* bits) {
  *info = nullptr;
  *bits = nullptr;
  if (!m_pOwner) {
    // Blocks of this process: handed over as they are.
    if (m_hInfo && m_pInfo) platform::LocalUnlock(m_hInfo);
    if (m_hBits && m_pBits) platform::LocalUnlock(m_hBits);
    *info = std::exchange(m_hInfo, nullptr);
    *bits = std::exchange(m_hBits, nullptr);
    // The handles were exchanged for null above, so this frees neither block and only clears
    // pointers and sizes.
    Reset();
    return true;
  }
  if (m_pInfo) *info = platform::LocalCopy(m_pInfo, m_nInfoBytes);
  if (m_pBits) *bits = platform::LocalCopy(m_pBits, m_nBitsBytes);
  const bool copied = (!m_pInfo || *info) && (!m_pBits || *bits);
  // Must follow the copies, as it may drop the last reference to the memory they read.
  Reset();
  if (copied) return true;
  if (*info) platform::LocalFree(*info);
  if (*bits) platform::LocalFree(*bits);
  *info = nullptr;
  *bits = nullptr;
  return false;
}
