// CSpiPicture: the two blocks of a picture a plug-in decoded (the BITMAPINFO with its
// colour table, and the bits), as the host reads them.
//
// A plug-in of this process hands back two local-memory blocks: the picture holds them
// locked and frees them at the end. A plug-in in the 32-bit helper leaves its picture in
// the helper's shared block: the picture then reads the bits there, in place, and keeps
// a copy of the (small) header block, so that the header that was checked is the one
// used even if the helper writes on. It keeps that block mapped while it lives; a later
// picture from the same helper may reuse the block, so only one is read at a time.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/types.h"

class CSpiPicture {
 public:
  CSpiPicture() = default;
  ~CSpiPicture() { Reset(); }
  CSpiPicture(const CSpiPicture&) = delete;
  CSpiPicture& operator=(const CSpiPicture&) = delete;

  // Frees or lets go of what the picture holds.
  void Reset();
  // Takes over two blocks of this process (either may be null) and locks them.
  void TakeLocal(HLOCAL info, HLOCAL bits);
  // Reads the blocks in memory that `owner` keeps valid; the header block is copied.
  // False (and the picture empty) when there is no memory for the copy.
  bool SetShared(std::shared_ptr<const void> owner, const BYTE* info, std::size_t infoBytes, const BYTE* bits,
                 std::size_t bitsBytes);
  // Hands the blocks over as blocks of this process that the caller frees (the blocks
  // taken over, or copies of shared ones); either may be null. False when there is no
  // memory for the copies: both are then null. The picture is empty afterwards.
  bool Release(HLOCAL* info, HLOCAL* bits);

  // The blocks and their sizes; null and 0 where there is none (or it did not lock).
  const BYTE* Info() const { return m_pInfo; }
  std::size_t InfoBytes() const { return m_nInfoBytes; }
  const BYTE* Bits() const { return m_pBits; }
  std::size_t BitsBytes() const { return m_nBitsBytes; }

 private:
  HLOCAL m_hInfo = nullptr;
  HLOCAL m_hBits = nullptr;
  std::unique_ptr<BYTE[]> m_pInfoCopy;
  std::shared_ptr<const void> m_pOwner;
  const BYTE* m_pInfo = nullptr;
  std::size_t m_nInfoBytes = 0;
  const BYTE* m_pBits = nullptr;
  std::size_t m_nBitsBytes = 0;
};
