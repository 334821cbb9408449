#include "image/orientation.h"

#include <algorithm>
#include <cstring>
#include <xmmintrin.h>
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

// A quarter turn takes the source's rows kTurnGroupRows at a time and their columns a
// band of kBandColumns at a time, prefetching the band kPrefetchColumns ahead. Measured on a
// 24-megapixel picture: groups of 32 rows (a target run of 96 bytes) were clearly the
// fastest of 16 to 96.
constexpr int kBandColumns = 32;
constexpr int kPrefetchColumns = 128;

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
  // target row x (5, 6) or width - 1 - x (7, 8). A group of kTurnGroupRows source rows at a
  // time, across its columns: each column's pixels are gathered in target order into a
  // small buffer and copied into the target row in one run. What costs is memory, not
  // moving pixels: the group's source rows are prefetched a band of columns ahead (no
  // prefetcher follows 32 rows read side by side), and the target is written a
  // row's run at a time in wide stores, which keeps few stores waiting for their lines.
  const bool columnsReversed = orientation == 6 || orientation == 7;
  const bool rowsReversed = orientation == 7 || orientation == 8;
  // Target row r's run of a group starts at first + r x step (bottom-up or top-down).
  const std::ptrdiff_t step = width > 1 ? target.GetPixelAddress(0, 1) - target.GetPixelAddress(0, 0) : 0;
  const BYTE* group[kTurnGroupRows];
  BYTE run[kTurnGroupRows * 3 + 1];  // a spare byte for the last pixel's four-byte move
  for (int g0 = 0; g0 < count; g0 += kTurnGroupRows) {
    const int n = std::min(kTurnGroupRows, count - g0);
    // In the order the target row's run takes them, left to right.
    for (int i = 0; i < n; ++i) group[i] = rows[columnsReversed ? g0 + n - 1 - i : g0 + i];
    const int column = columnsReversed ? height - firstRow - g0 - n : firstRow + g0;
    const std::size_t runBytes = static_cast<std::size_t>(n) * 3;
    BYTE* const first = target.GetPixelAddress(column, 0);
    for (int x0 = 0; x0 < width; x0 += kBandColumns) {
      const int ahead = x0 + kPrefetchColumns;
      if (ahead < width) {
        // The band's bytes in each row, which may straddle two lines.
        const std::size_t at = static_cast<std::size_t>(ahead) * 3;
        const std::size_t last = std::min<std::size_t>(at + kBandColumns * 3, static_cast<std::size_t>(width) * 3) - 1;
        for (int i = 0; i < n; ++i) {
          _mm_prefetch(reinterpret_cast<const char*>(group[i] + at), _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(group[i] + last), _MM_HINT_T0);
        }
      }
      const int x1 = std::min(width, x0 + kBandColumns);
      for (int x = x0; x < x1; ++x) {
        const std::size_t offset = static_cast<std::size_t>(x) * 3;
        // Four bytes at a time, the fourth overwritten by the next pixel (or landing on
        // the spare byte); the source's last column as three, so that nothing outside
        // a row is read.
        BYTE* out = run;
        if (x + 1 < width) {
          for (int i = 0; i < n; ++i, out += 3) std::memcpy(out, group[i] + offset, 4);
        } else {
          for (int i = 0; i < n; ++i, out += 3) CopyPixel(out, group[i] + offset);
        }
        std::memcpy(first + (rowsReversed ? width - 1 - x : x) * step, run, runBytes);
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
