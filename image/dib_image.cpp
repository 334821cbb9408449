#include "image/dib_image.h"

#include <cstdlib>
#include <cstring>

#include "platform/dib_surface.h"
#include "platform/file.h"

namespace {

// Stride of w pixels of b bits, rounded up to 4 bytes; 0 when it does not fit an int.
int StrideFor(std::int64_t width, int bitCount) {
  const std::int64_t stride = DibStride(width, bitCount);
  if (stride < 0 || stride > 0x7FFFFFFF) return 0;
  return static_cast<int>(stride);
}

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

std::int64_t RowsOf(const BITMAPINFOHEADER& header) {
  return header.biHeight < 0 ? -static_cast<std::int64_t>(header.biHeight) : header.biHeight;
}

}  // namespace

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

void CDibImage::ReleaseSection() {
  // The DC goes first: a bitmap still selected into a DC cannot be deleted.
  platform::DeleteMemoryDc(m_hMemDC);
  platform::DeleteBitmap(m_hBitmap);
  m_hMemDC = nullptr;
  m_hBitmap = nullptr;
  m_pBits = nullptr;
}

void CDibImage::Create(int width, int height, int bitCount) {
  ReleaseSection();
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
  m_nStride = GetStride();
}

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

BYTE* CDibImage::GetPixelAddress(int x, int y) {
  const BITMAPINFOHEADER& h = *m_pHeader;
  const std::int64_t rows = RowsOf(h);
  if (x < 0 || x >= h.biWidth || y < 0 || y >= rows) return m_pBits;
  // Bottom-up sections keep the top row last; top-down ones keep it first.
  const std::int64_t row = h.biHeight < 0 ? y : rows - 1 - y;
  return m_pBits + row * m_nStride + static_cast<std::int64_t>(x) * (m_nBitCount / 8);
}

int CDibImage::GetColorCount() const { return ColorCountFor(*m_pHeader); }

BOOL CDibImage::ReadBmp(const char* path) {
  platform::ScopedFile file(platform::OpenFileForRead(path, platform::FileShare::kDenyWrite));
  if (!file.valid()) return FALSE;

  BITMAPFILEHEADER fileHeader;
  if (!platform::ReadExactly(file.get(), &fileHeader, sizeof fileHeader)) return FALSE;
  if (fileHeader.bfType != 0x4D42) return FALSE;

  // The file is read into a buffer of its own that moves in only once the whole
  // file has been read, so a refused file changes nothing.
  CDibImage scratch;
  BITMAPINFOHEADER& h = *scratch.m_pHeader;
  if (!platform::ReadExactly(file.get(), &h, sizeof h)) return FALSE;
  if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != BI_RGB) return FALSE;
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24)
    return FALSE;
  if (h.biWidth <= 0 || h.biHeight == 0) return FALSE;

  std::uint32_t tableBytes = 0;
  if (bitCount <= 8) {
    if (h.biClrUsed > 256) return FALSE;
    tableBytes = static_cast<std::uint32_t>(ColorCountFor(h)) * 4;
    if (!platform::ReadExactly(file.get(), scratch.m_pInfo->bmiColors, tableBytes)) return FALSE;
  }

  const int stride = StrideFor(h.biWidth, bitCount);
  const std::int64_t sectionBytes = static_cast<std::int64_t>(stride) * RowsOf(h);
  if (stride == 0 || sectionBytes > platform::kMaxDibBytes) return FALSE;

  // Rows start at bfOffBits when it lies past the colour table and inside the file;
  // otherwise right after the table.
  const std::uint64_t tableEnd = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + tableBytes;
  const std::int64_t fileSize = platform::FileSize(file.get());
  if (fileHeader.bfOffBits > tableEnd && fileSize >= 0 &&
      static_cast<std::int64_t>(fileHeader.bfOffBits) < fileSize) {
    if (!platform::SeekFile(file.get(), fileHeader.bfOffBits)) return FALSE;
  }

  if (h.biSizeImage == 0 || h.biSizeImage > sectionBytes)
    h.biSizeImage = static_cast<DWORD>(sectionBytes);

  scratch.m_nBitCount = bitCount;
  scratch.m_nStride = stride;
  if (!scratch.CreateSection(nullptr)) return FALSE;
  if (!platform::ReadExactly(file.get(), scratch.m_pBits, h.biSizeImage)) return FALSE;
  TakeOver(scratch);
  return TRUE;
}

void CDibImage::TakeOver(CDibImage& other) {
  if (&other == this) return;
  ReleaseSection();
  std::memcpy(m_pInfo, other.m_pInfo, kInfoBytes);
  m_nBitCount = other.m_nBitCount;
  m_nStride = other.m_nStride;
  m_hBitmap = other.m_hBitmap;
  m_hMemDC = other.m_hMemDC;
  m_pBits = other.m_pBits;
  other.m_hBitmap = nullptr;
  other.m_hMemDC = nullptr;
  other.m_pBits = nullptr;
}
