#include "image/orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads a 16- or 32-bit value in the block's byte order. The caller has checked the
// bounds.
std::uint32_t Read16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 8 | p[1]) : (std::uint32_t{p[1]} << 8 | p[0]);
}

std::uint32_t Read32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;

inline void CopyPixel(BYTE* dst, const BYTE* src) {
  dst[0] = src[0];
  dst[1] = src[1];
  dst[2] = src[2];
}

// Columns of the source walked together when its rows become the target's columns:
// 16 pixels are 48 bytes of each source row, and 16 target rows are written at once.
constexpr int kBlockColumns = 16;

}  // namespace

int ParseExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (!data || size < sizeof kExifId + 8 || std::memcmp(data, kExifId, sizeof kExifId) != 0) return 0;
  // Offsets inside the block count from the TIFF header.
  const std::uint8_t* tiff = data + sizeof kExifId;
  const std::uint64_t tiffSize = size - sizeof kExifId;
  bool bigEndian;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else {
    return 0;
  }
  if (Read16(tiff + 2, bigEndian) != 42) return 0;
  const std::uint64_t ifd = Read32(tiff + 4, bigEndian);
  if (ifd < 8 || ifd + 2 > tiffSize) return 0;
  const std::uint64_t entries = Read16(tiff + ifd, bigEndian);
  // The whole table must be there: a table cut short is a damaged block.
  if (ifd + 2 + entries * 12 > tiffSize) return 0;
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = tiff + ifd + 2 + i * 12;
    if (Read16(entry, bigEndian) != kOrientationTag) continue;
    // One SHORT, held in the entry itself.
    if (Read16(entry + 2, bigEndian) != kTypeShort || Read32(entry + 4, bigEndian) != 1) return 0;
    const std::uint32_t value = Read16(entry + 8, bigEndian);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

void TurnRows(const BYTE* const* rows, int firstRow, int count, int width, int height, int orientation,
              CDibImage& target) {
  if (!OrientationSwapsSides(orientation)) {
    const bool flipRows = orientation == 3 || orientation == 4;
    const bool mirror = orientation == 2 || orientation == 3;
    for (int i = 0; i < count; ++i) {
      const int y = firstRow + i;
      BYTE* dst = target.GetPixelAddress(0, flipRows ? height - 1 - y : y);
      const BYTE* src = rows[i];
      if (!mirror) {
        std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
        continue;
      }
      BYTE* out = dst + static_cast<std::size_t>(width - 1) * 3;
      for (int x = 0; x < width; ++x, src += 3, out -= 3) CopyPixel(out, src);
    }
    return;
  }
  // The source's rows become the target's columns. Row i of the strip goes to column
  // firstRow + i (5, 8) or height - 1 - firstRow - i (6, 7); source column x goes to
  // target row x (5, 6) or width - 1 - x (7, 8).
  const bool columnsReversed = orientation == 6 || orientation == 7;
  const bool rowsReversed = orientation == 7 || orientation == 8;
  const int firstColumn = columnsReversed ? height - firstRow - count : firstRow;
  BYTE* dstRows[kBlockColumns];
  for (int x0 = 0; x0 < width; x0 += kBlockColumns) {
    const int n = std::min(kBlockColumns, width - x0);
    for (int k = 0; k < n; ++k) {
      const int x = x0 + k;
      dstRows[k] = target.GetPixelAddress(firstColumn, rowsReversed ? width - 1 - x : x);
    }
    for (int i = 0; i < count; ++i) {
      const BYTE* src = rows[i] + static_cast<std::size_t>(x0) * 3;
      const std::size_t offset = static_cast<std::size_t>(columnsReversed ? count - 1 - i : i) * 3;
      for (int k = 0; k < n; ++k) CopyPixel(dstRows[k] + offset, src + k * 3);
    }
  }
}

BOOL TurnPicture(CDibImage& source, CDibImage& target, int orientation) {
  if (!source.m_hBitmap || source.GetBitCount() != 24) return FALSE;
  const int width = source.GetWidth();
  const int height = source.GetHeight();
  const bool swap = OrientationSwapsSides(orientation);
  if (!target.CreateReusing(swap ? height : width, swap ? width : height, 24)) return FALSE;
  constexpr int kStripRows = 64;
  const BYTE* rows[kStripRows];
  for (int y = 0; y < height; y += kStripRows) {
    const int count = std::min(kStripRows, height - y);
    for (int i = 0; i < count; ++i) rows[i] = source.GetPixelAddress(0, y + i);
    TurnRows(rows, y, count, width, height, orientation, target);
  }
  return TRUE;
}
