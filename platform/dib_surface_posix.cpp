#include "platform/dib_surface.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

struct HBITMAP__ {
  BITMAPINFOHEADER header;
  int stride;
  BYTE* bits;
  void* block;  // what was allocated for bits; null for a section made over a pixel store
};

namespace {
struct PixelStore {
  BYTE* bits;
  void* block;
  std::int64_t bytes;
};

// Zeroed pixel memory starting on a page, as Windows gives a DIB section's and a
// file mapping's: code that runs on the pixels (and its benchmarks) meets the same
// alignment of rows to cache lines natively. *block is what to free.
BYTE* AllocatePixels(std::int64_t bytes, void** block) {
  constexpr std::size_t kPage = 4096;
  *block = std::calloc(static_cast<std::size_t>(bytes) + kPage, 1);
  if (!*block) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(*block);
  return reinterpret_cast<BYTE*>((address + kPage) & ~static_cast<std::uintptr_t>(kPage - 1));
}
}  // namespace

struct HDC__ {
  HBITMAP bitmap;
};

namespace platform {
namespace {

bool IsSupportedDepth(int bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
         bitCount == 32;
}

// Reads pixels of one source row as blue, green, red bytes.
class RowReader {
 public:
  explicit RowReader(const BITMAPINFO* info) : m_header(info->bmiHeader) {
    const int bitCount = m_header.biBitCount;
    // The colour table and the masks of a 40-byte header follow the header, whatever
    // its size; headers of 52 bytes and more hold the masks themselves.
    const BYTE* afterHeader = reinterpret_cast<const BYTE*>(info) + m_header.biSize;
    if (bitCount <= 8) {
      m_colors = reinterpret_cast<const RGBQUAD*>(afterHeader);
      m_colorCount = m_header.biClrUsed ? m_header.biClrUsed : (1u << bitCount);
      if (m_colorCount > (1u << bitCount)) m_colorCount = 1u << bitCount;
    }
    if (bitCount == 16 || bitCount == 32) {
      if (m_header.biCompression == BI_BITFIELDS) {
        std::uint32_t masks[3];
        const BYTE* at = m_header.biSize >= kHeaderWithMasks
                             ? reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER)
                             : afterHeader;
        std::memcpy(masks, at, sizeof masks);
        for (int c = 0; c < 3; ++c) SetMask(c, masks[c]);
      } else if (bitCount == 16) {
        SetMask(0, 0x7C00);
        SetMask(1, 0x03E0);
        SetMask(2, 0x001F);
      } else {
        SetMask(0, 0xFF0000);
        SetMask(1, 0x00FF00);
        SetMask(2, 0x0000FF);
      }
    }
  }

  // Writes blue, green, red of pixels x to x + count - 1 of `row` to out: whole rows
  // at a time for the common depths (8 and 24 bits), pixel by pixel for the others.
  void ReadRow(const BYTE* row, int x, std::int64_t count, BYTE* out) const {
    if (m_header.biBitCount == 24) {
      std::memcpy(out, row + 3 * static_cast<std::int64_t>(x), static_cast<std::size_t>(3 * count));
    } else if (m_header.biBitCount == 8 && count > 0) {
      if (!m_table) MakeTable();
      // Four bytes a pixel, each overwriting the spare byte of the one before; the last
      // pixel gets its three bytes only.
      const BYTE* in = row + x;
      for (std::int64_t i = 0; i < count - 1; ++i) std::memcpy(out + 3 * i, m_table.get() + 4 * in[i], 4);
      std::memcpy(out + 3 * (count - 1), m_table.get() + 4 * in[count - 1], 3);
    } else {
      for (std::int64_t i = 0; i < count; ++i) Read(row, static_cast<int>(x + i), out + 3 * i);
    }
  }

  // Writes blue, green, red of pixel x of `row` to out.
  void Read(const BYTE* row, int x, BYTE* out) const {
    switch (m_header.biBitCount) {
      case 1: Palette((row[x >> 3] >> (7 - (x & 7))) & 1, out); break;
      case 4: Palette((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F, out); break;
      case 8: Palette(row[x], out); break;
      case 16: Fields(static_cast<std::uint32_t>(row[2 * x] | (row[2 * x + 1] << 8)), out); break;
      case 24: std::memcpy(out, row + 3 * x, 3); break;
      case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        Fields(v, out);
        break;
      }
    }
  }

 private:
  void Palette(unsigned index, BYTE* out) const {
    if (index >= m_colorCount) {
      out[0] = out[1] = out[2] = 0;
      return;
    }
    out[0] = m_colors[index].rgbBlue;
    out[1] = m_colors[index].rgbGreen;
    out[2] = m_colors[index].rgbRed;
  }

  // Channel c: 0 red, 1 green, 2 blue.
  void SetMask(int c, std::uint32_t mask) {
    m_mask[c] = mask;
    m_shift[c] = 0;
    m_width[c] = 0;
    if (!mask) return;
    while (!((mask >> m_shift[c]) & 1)) ++m_shift[c];
    while (m_width[c] < 32 - m_shift[c] && ((mask >> (m_shift[c] + m_width[c])) & 1)) ++m_width[c];
  }

  BYTE Channel(std::uint32_t v, int c) const {
    if (!m_width[c]) return 0;
    std::uint32_t value = (v & m_mask[c]) >> m_shift[c];
    int width = m_width[c];
    if (width >= 8) return static_cast<BYTE>(value >> (width - 8));
    // Widen by repeating the high bits, as GDI does (5 bits: v << 3 | v >> 2).
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
      out = (out << width) | value;
      filled += width;
    }
    return static_cast<BYTE>(out >> (filled - 8));
  }

  void Fields(std::uint32_t v, BYTE* out) const {
    out[0] = Channel(v, 2);
    out[1] = Channel(v, 1);
    out[2] = Channel(v, 0);
  }

  // Blue, green, red and a spare byte for each of the 256 indexes of an 8-bit row.
  void MakeTable() const {
    m_table.reset(new BYTE[256 * 4]);
    for (unsigned i = 0; i < 256; ++i) Palette(i, m_table.get() + 4 * i);
  }

  BITMAPINFOHEADER m_header;
  mutable std::unique_ptr<BYTE[]> m_table;
  const RGBQUAD* m_colors = nullptr;
  unsigned m_colorCount = 0;
  std::uint32_t m_mask[3] = {};
  int m_shift[3] = {};
  int m_width[3] = {};
};

}  // namespace

HBITMAP CreateDibSection(const BITMAPINFO* info, void** bits) {
  if (!info || !bits) return nullptr;
  *bits = nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || !IsSupportedDepth(h.biBitCount)) return nullptr;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::int64_t stride = DibStride(h.biWidth, h.biBitCount);
  if (stride * rows > kMaxDibBytes) return nullptr;
  void* block = nullptr;
  BYTE* store = AllocatePixels(stride * rows, &block);
  if (!store) return nullptr;
  auto* bitmap = new HBITMAP__{h, static_cast<int>(stride), store, block};
  *bits = store;
  return bitmap;
}

HANDLE CreatePixelStore(std::int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxDibBytes) return nullptr;
  void* block = nullptr;
  BYTE* bits = AllocatePixels(bytes, &block);
  if (!bits) return nullptr;
  return new PixelStore{bits, block, bytes};
}

void DeletePixelStore(HANDLE store) {
  if (!store) return;
  auto* s = static_cast<PixelStore*>(store);
  std::free(s->block);
  delete s;
}

HBITMAP CreateDibSectionInStore(const BITMAPINFO* info, HANDLE store, std::int64_t storeBytes, void** bits) {
  if (!info || !bits || !store) return nullptr;
  *bits = nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || !IsSupportedDepth(h.biBitCount)) return nullptr;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::int64_t stride = DibStride(h.biWidth, h.biBitCount);
  auto* s = static_cast<PixelStore*>(store);
  if (stride * rows > storeBytes || stride * rows > s->bytes) return nullptr;
  auto* bitmap = new HBITMAP__{h, static_cast<int>(stride), s->bits, nullptr};
  *bits = s->bits;
  return bitmap;
}

HDC CreateMemoryDc(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  return new HDC__{bitmap};
}

void DeleteMemoryDc(HDC dc) { delete dc; }

void DeleteBitmap(HBITMAP bitmap) {
  if (!bitmap) return;
  std::free(bitmap->block);
  delete bitmap;
}


int StretchDibits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info) {
  if (!dc || !dc->bitmap || !bits || !info) return 0;
  const BITMAPINFOHEADER& src = info->bmiHeader;
  const BITMAPINFOHEADER& dst = dc->bitmap->header;
  if (dst.biBitCount != 24 || !IsSupportedDepth(src.biBitCount) || src.biWidth <= 0 ||
      src.biHeight == 0 || src.biHeight == INT32_MIN)
    return 0;
  if (src.biCompression != BI_RGB &&
      !(src.biCompression == BI_BITFIELDS && (src.biBitCount == 16 || src.biBitCount == 32)))
    return 0;
  // One to one only: this surface does not scale.
  if (wDest != wSrc || hDest != hSrc || wDest <= 0 || hDest <= 0) return 0;

  // 64-bit arithmetic throughout: no header or rectangle can overflow it.
  const bool srcTopDown = src.biHeight < 0;
  const std::int64_t srcRows = srcTopDown ? -static_cast<std::int64_t>(src.biHeight) : src.biHeight;
  const std::int64_t srcStride = DibStride(src.biWidth, src.biBitCount);
  const bool dstTopDown = dst.biHeight < 0;
  const std::int64_t dstRows = dstTopDown ? -static_cast<std::int64_t>(dst.biHeight) : dst.biHeight;
  const std::int64_t dstStride = dc->bitmap->stride;
  // Source rectangles are measured from the picture's bottom row, as GDI measures them,
  // for top-down DIBs too.
  const std::int64_t srcTop = srcRows - ySrc - hSrc;

  // Only rows and columns inside both bitmaps are visited.
  const std::int64_t firstRow = std::max<std::int64_t>({0, -srcTop, -static_cast<std::int64_t>(yDest)});
  const std::int64_t endRow = std::min<std::int64_t>({hDest, srcRows - srcTop, dstRows - yDest});
  const std::int64_t firstCol = std::max<std::int64_t>({0, -static_cast<std::int64_t>(xSrc), -static_cast<std::int64_t>(xDest)});
  const std::int64_t endCol = std::min<std::int64_t>({wDest, static_cast<std::int64_t>(src.biWidth) - xSrc,
                                                      static_cast<std::int64_t>(dst.biWidth) - xDest});

  RowReader reader(info);
  const auto* srcBits = static_cast<const BYTE*>(bits);
  int copied = 0;
  for (std::int64_t r = firstRow; r < endRow; ++r) {
    const std::int64_t sy = srcTop + r;
    const std::int64_t dy = yDest + r;
    const BYTE* srcRow = srcBits + (srcTopDown ? sy : srcRows - 1 - sy) * srcStride;
    BYTE* dstRow = dc->bitmap->bits + (dstTopDown ? dy : dstRows - 1 - dy) * dstStride;
    if (firstCol < endCol) reader.ReadRow(srcRow, static_cast<int>(xSrc + firstCol), endCol - firstCol, dstRow + 3 * (xDest + firstCol));
    ++copied;
  }
  return copied;
}

}  // namespace platform
