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

// The side of the square of pixels turned together when the source's rows become the
// target's columns: 32 source rows and 32 target rows of 96 bytes each.
constexpr int kTile = 32;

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
      // Written from left to right, four bytes at a time as below; the source's last
      // column (read first) and the row's last pixel as three.
      const BYTE* in = src + static_cast<std::size_t>(width - 1) * 3;
      for (int x = 0; x < width; ++x, in -= 3, dst += 3) {
        if (x == 0 || x == width - 1) {
          CopyPixel(dst, in);
        } else {
          std::memcpy(dst, in, 4);
        }
      }
    }
    return;
  }
  // The source's rows become the target's columns. Row i of the strip goes to column
  // firstRow + i (5, 8) or height - 1 - firstRow - i (6, 7); source column x goes to
  // target row x (5, 6) or width - 1 - x (7, 8). A tile at a time, each target row's
  // part of it written in one run from left to right, so that the tile's source and
  // target lines both stay in the first-level cache.
  const bool columnsReversed = orientation == 6 || orientation == 7;
  const bool rowsReversed = orientation == 7 || orientation == 8;
  for (int x0 = 0; x0 < width; x0 += kTile) {
    const int nx = std::min(kTile, width - x0);
    for (int i0 = 0; i0 < count; i0 += kTile) {
      const int ni = std::min(kTile, count - i0);
      const int column = columnsReversed ? height - firstRow - i0 - ni : firstRow + i0;
      for (int k = 0; k < nx; ++k) {
        const int x = x0 + k;
        BYTE* out = target.GetPixelAddress(column, rowsReversed ? width - 1 - x : x);
        const std::size_t offset = static_cast<std::size_t>(x) * 3;
        // Four bytes at a time: the fourth is the next pixel's, written next, and the
        // source's the next column's; the run's last pixel and the source's last
        // column are moved as three bytes, so that nothing outside is read or written.
        const bool wide = x + 1 < width;
        const int step = columnsReversed ? -1 : 1;
        int i = columnsReversed ? i0 + ni - 1 : i0;
        for (int n = 1; n < ni; ++n, i += step, out += 3) {
          if (wide) {
            std::memcpy(out, rows[i] + offset, 4);
          } else {
            CopyPixel(out, rows[i] + offset);
          }
        }
        CopyPixel(out, rows[i] + offset);
      }
    }
  }
}

BOOL TurnPicture(CDibImage& source, CDibImage& target, int orientation) {
  if (!source.m_hBitmap || source.GetBitCount() != 24) return FALSE;
  const int width = source.GetWidth();
  const int height = source.GetHeight();
  const bool swap = OrientationSwapsSides(orientation);
  if (!target.CreateReusing(swap ? height : width, swap ? width : height, 24)) return FALSE;
  // All the rows at once: a band of the target's rows is then finished, every line of
  // it whole, before the next is begun.
  std::vector<const BYTE*> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = source.GetPixelAddress(0, y);
  TurnRows(rows.data(), 0, height, width, height, orientation, target);
  return TRUE;
}
