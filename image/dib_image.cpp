/*
 * Manages one picture's header, pixel memory and drawing DC as a unit. Memory arrives by two
 * routes: Create followed by CreateSection gives a section its own pixels, while CreateReusing
 * lays a section over a pixel store that outlives it and can serve the next picture. The header
 * persists when the pixels go, so m_hBitmap, not the header, tells whether there is a picture.
 * Swap and TakeOver move handles between buffers without copying pixels.
 */
#include "image/dib_image.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/dib_surface.h"

namespace {

// Stride of w pixels of b bits, rounded up to 4 bytes; 0 when it does not fit an int.
int StrideFor(std::int64_t width, int bitCount) {
  const std::int64_t stride = DibStride(width, bitCount);
  if (stride < 0 || stride > 0x7FFFFFFF) return 0;
  return static_cast<int>(stride);
}

// A nonzero biClrUsed overrides the count implied by the depth. Depths not listed, 16 bits among
// them, give 0.
int ColorCountFor(const BITMAPINFOHEADER& header) {
  if (header.biClrUsed != 0) return static_cast<int>(header.biClrUsed);
  switch (header.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    case 24: return 0x1000000;
    default: return 0;
  }
}

// Widened before the negation, because the most negative 32-bit height has no positive counterpart
// in an int.
std::int64_t RowsOf(const BITMAPINFOHEADER& header) {
  return header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
}

}  // namespace

// m_pHeader points into the block m_pInfo owns, so the two stay paired for the object's life;
// other methods copy the block's contents and leave both pointers alone.
CDibImage::CDibImage()
    : m_hBitmap(nullptr),
      m_hMemDC(nullptr),
      m_pBits(nullptr),
      m_pInfo(static_cast<BITMAPINFO*>(std::calloc(1, kInfoBytes))),
      m_pHeader(&m_pInfo->bmiHeader),
      m_nBitCount(0),
      m_nStride(0) {}

CDibImage::~CDibImage() {
  ReleaseSection();
  std::free(m_pInfo);
}

void CDibImage::ReleaseSectionKeepingStore() {
  // The DC goes first: a bitmap still selected into a DC cannot be deleted.
  platform::DeleteMemoryDc(m_hMemDC);
  platform::DeleteBitmap(m_hBitmap);
  m_hMemDC = nullptr;
  m_hBitmap = nullptr;
  m_pBits = nullptr;
}

void CDibImage::ReleaseSection() {
  ReleaseSectionKeepingStore();
  // The store goes after the section made over it.
  platform::DeletePixelStore(m_hStore);
  m_hStore = nullptr;
  m_nStoreBytes = 0;
}

void CDibImage::Create(int width, int height, int bitCount) {
  ReleaseSection();
  SetHeader(width, height, bitCount);
}

void CDibImage::SetHeader(int width, int height, int bitCount) {
  BITMAPINFOHEADER& h = *m_pHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  h.biXPelsPerMeter = 0;
  h.biYPelsPerMeter = 0;
  h.biClrUsed = 0;
  h.biClrImportant = 0;
  m_nBitCount = bitCount;
  // Caches the stride that row addressing uses. It is 0 for a row too long for an int, which
  // CreateReusing takes as a refusal.
  m_nStride = GetStride();
}

// Expects an empty buffer, as Create leaves it, since the members are overwritten without being
// released. They are set only once both bitmap and DC exist, so a failure changes none of them.
HBITMAP CDibImage::CreateSection(HDC) {
  void* bits = nullptr;
  HBITMAP bitmap = platform::CreateDibSection(m_pInfo, &bits);
  if (!bitmap) return nullptr;
  HDC dc = platform::CreateMemoryDc(bitmap);
  if (!dc) {
    platform::DeleteBitmap(bitmap);
    return nullptr;
  }
  m_hBitmap = bitmap;
  m_pBits = static_cast<BYTE*>(bits);
  m_hMemDC = dc;
  return m_hBitmap;
}

int CDibImage::GetStride() const { return StrideFor(m_pHeader->biWidth, m_pHeader->biBitCount); }

int CDibImage::GetBitCount() const { return m_pHeader->biBitCount; }

int CDibImage::GetWidth() const { return m_hBitmap ? m_pHeader->biWidth : 0; }

int CDibImage::GetHeight() const { return m_hBitmap ? static_cast<int>(RowsOf(*m_pHeader)) : 0; }

BOOL CDibImage::Draw(HDC hdc) {
  const int width = m_pHeader->biWidth;
  const int rows = static_cast<int>(RowsOf(*m_pHeader));
  platform::StretchDibits(hdc, 0, 0, width, rows, 0, 0, width, rows, m_pBits, m_pInfo);
  return TRUE;
}

BOOL CDibImage::DrawPart(HDC hdc, int left, int top, int right, int bottom) {
  const int width = m_pHeader->biWidth;
  const int rows = static_cast<int>(RowsOf(*m_pHeader));
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > width) right = width;
  if (bottom > rows) bottom = rows;
  if (left >= right || top >= bottom) return TRUE;
  // GDI counts a source rectangle's rows from the bottom row of the picture, for
  // top-down pictures too (whatever the order their rows are stored in).
  const int sourceY = rows - bottom;
  // With 100 rows, top 10 and bottom 30, sourceY is 70 and 20 rows are copied to y 10.
  platform::StretchDibits(hdc, left, top, right - left, bottom - top, left, sourceY, right - left, bottom - top,
                          m_pBits, m_pInfo);
  return TRUE;
}

BYTE* CDibImage::GetPixelAddress(int x, int y) {
  const BITMAPINFOHEADER& h = *m_pHeader;
  const std::int64_t rows = RowsOf(h);
  if (x < 0 || x >= h.biWidth || y < 0 || y >= rows) return m_pBits;
  // Bottom-up sections keep the top row last; top-down ones keep it first.
  const std::int64_t row = h.biHeight < 0 ? y : rows - 1 - y;
  // For a bottom-up 2 x 3 picture at 24 bits the stride is 8, so pixel (1, 0) lies in stored row
  // 2, at byte 2 * 8 + 3 = 19.
  return m_pBits + row * m_nStride + static_cast<std::int64_t>(x) * (m_nBitCount / 8);
}

int CDibImage::GetColorCount() const { return ColorCountFor(*m_pHeader); }

BOOL CDibImage::CreateReusing(int width, int height, int bitCount) {
  const BITMAPINFOHEADER& h = *m_pHeader;
  // Must be worked out before SetHeader, since h refers to the header that call overwrites. The
  // height's sign counts: 3 and -3 store their rows in opposite order and need different sections.
  const bool sameGeometry = m_hBitmap && h.biWidth == width && h.biHeight == height && h.biBitCount == bitCount &&
                            h.biCompression == BI_RGB;
  SetHeader(width, height, bitCount);
  if (!sameGeometry) {
    ReleaseSectionKeepingStore();
    // h now shows the new geometry. A negative height is allowed here and counts by its rows.
    const std::int64_t needed = static_cast<std::int64_t>(m_nStride) * RowsOf(h);
    if (width <= 0 || height == 0 || m_nStride == 0 || needed > platform::kMaxDibBytes) {
      ReleaseSection();
      return FALSE;
    }
    // A 2 x 3 picture at 24 bits needs 8 * 3 = 24 bytes, and so does a 3 x 2 one (12 * 2), so
    // either fits the other's store. m_nStoreBytes keeps the store's full size when a smaller
    // picture moves in.
    if (!m_hStore || m_nStoreBytes < needed) {
      // Too small: given back before the larger store is taken, so that the two are
      // never held at once.
      ReleaseSection();
      m_hStore = platform::CreatePixelStore(needed);
      if (!m_hStore) return FALSE;
      m_nStoreBytes = needed;
    }
    void* bits = nullptr;
    HBITMAP bitmap = platform::CreateDibSectionInStore(m_pInfo, m_hStore, m_nStoreBytes, &bits);
    HDC dc = platform::CreateMemoryDc(bitmap);
    if (!dc) {
      platform::DeleteBitmap(bitmap);
      ReleaseSection();
      return FALSE;
    }
    m_hBitmap = bitmap;
    m_hMemDC = dc;
    m_pBits = static_cast<BYTE*>(bits);
  }
  // Reached on the unchanged-geometry path too, as the padding may hold bytes of an earlier
  // picture.
  ClearRowPadding();
  return TRUE;
}

void CDibImage::ClearRowPadding() {
  // Bytes of a row that hold pixels, rounded up: width 2 at 24 bits gives (48 + 7) / 8 = 6,
  // leaving 2 of the 8 stride bytes to clear.
  const std::int64_t used = (static_cast<std::int64_t>(m_pHeader->biWidth) * m_nBitCount + 7) / 8;
  if (!m_pBits || used >= m_nStride) return;
  const std::int64_t rows = RowsOf(*m_pHeader);
  for (std::int64_t row = 0; row < rows; ++row)
    std::memset(m_pBits + row * m_nStride + used, 0, static_cast<std::size_t>(m_nStride - used));
}

void CDibImage::Release() { ReleaseSection(); }

// A store counts in full, even when the present picture fills only part of it.
std::int64_t CDibImage::MemoryBytes() const {
  if (m_hStore) return m_nStoreBytes;
  return m_hBitmap ? static_cast<std::int64_t>(m_nStride) * RowsOf(*m_pHeader) : 0;
}

void CDibImage::Swap(CDibImage& other) {
  if (&other == this) return;
  // The blocks' contents are exchanged, not their pointers, so each m_pHeader still points into
  // its own buffer's block.
  BYTE info[kInfoBytes];
  std::memcpy(info, m_pInfo, kInfoBytes);
  std::memcpy(m_pInfo, other.m_pInfo, kInfoBytes);
  std::memcpy(other.m_pInfo, info, kInfoBytes);
  std::swap(m_hBitmap, other.m_hBitmap);
  std::swap(m_hMemDC, other.m_hMemDC);
  std::swap(m_pBits, other.m_pBits);
  std::swap(m_nBitCount, other.m_nBitCount);
  std::swap(m_nStride, other.m_nStride);
  std::swap(m_hStore, other.m_hStore);
  std::swap(m_nStoreBytes, other.m_nStoreBytes);
}

void CDibImage::TakeOver(CDibImage& other) {
  // Without this test, the release below would free the very picture being taken.
  if (&other == this) return;
  ReleaseSection();
  std::memcpy(m_pInfo, other.m_pInfo, kInfoBytes);
  m_nBitCount = other.m_nBitCount;
  m_nStride = other.m_nStride;
  m_hBitmap = other.m_hBitmap;
  m_hMemDC = other.m_hMemDC;
  m_pBits = other.m_pBits;
  m_hStore = other.m_hStore;
  m_nStoreBytes = other.m_nStoreBytes;
  // Ownership has moved, so these are cleared to keep the destructor of `other` from freeing
  // handles this buffer now holds.
  other.m_hBitmap = nullptr;
  other.m_hMemDC = nullptr;
  other.m_pBits = nullptr;
  other.m_hStore = nullptr;
  other.m_nStoreBytes = 0;
}
