#include "image/bmp_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/dib_surface.h"
#include "platform/file.h"

namespace {

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

BOOL ReadBmpInto(const char* path, CDibImage& target, int& width, int& height, const std::atomic<bool>* cancel) {
  platform::ScopedFile file(platform::OpenFileForRead(path, platform::FileShare::kDenyWrite));
  if (!file.valid()) return FALSE;

  BITMAPFILEHEADER fileHeader;
  if (!platform::ReadExactly(file.get(), &fileHeader, sizeof fileHeader)) return FALSE;
  if (fileHeader.bfType != 0x4D42) return FALSE;

  // Header and colour table are read beside the buffer and move in only once the file
  // has passed every test.
  BITMAPINFOHEADER h;
  if (!platform::ReadExactly(file.get(), &h, sizeof h)) return FALSE;
  if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != BI_RGB) return FALSE;
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24) return FALSE;
  if (h.biWidth <= 0 || h.biHeight == 0) return FALSE;

  RGBQUAD table[256];
  std::uint32_t tableBytes = 0;
  if (bitCount <= 8) {
    if (h.biClrUsed > 256) return FALSE;
    tableBytes = (h.biClrUsed != 0 ? h.biClrUsed : 1u << bitCount) * 4;
    if (!platform::ReadExactly(file.get(), table, tableBytes)) return FALSE;
  }

  const std::int64_t stride = DibStride(h.biWidth, bitCount);
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::int64_t sectionBytes = stride * rows;
  if (stride <= 0 || stride > 0x7FFFFFFF || sectionBytes > platform::kMaxDibBytes) return FALSE;

  // Rows start at bfOffBits when it lies past the colour table and inside the file;
  // otherwise right after the table.
  const std::uint64_t tableEnd = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + tableBytes;
  const std::int64_t fileSize = platform::FileSize(file.get());
  if (fileHeader.bfOffBits > tableEnd && fileSize >= 0 &&
      static_cast<std::int64_t>(fileHeader.bfOffBits) < fileSize) {
    if (!platform::SeekFile(file.get(), fileHeader.bfOffBits)) return FALSE;
  }

  if (h.biSizeImage == 0 || h.biSizeImage > sectionBytes) h.biSizeImage = static_cast<DWORD>(sectionBytes);
  if (Cancelled(cancel)) return FALSE;

  if (bitCount <= 8) {
    target.Create(h.biWidth, h.biHeight, bitCount);
    *target.m_pHeader = h;
    std::memcpy(target.m_pInfo->bmiColors, table, tableBytes);
    if (!target.CreateSection(nullptr)) return FALSE;
  } else {
    if (!target.CreateReusing(h.biWidth, h.biHeight, bitCount)) return FALSE;
    *target.m_pHeader = h;
  }
  // A megabyte at a time when a cancel may come, so that it is seen soon.
  constexpr std::uint32_t kPart = 1 << 20;
  for (std::uint32_t done = 0; done < h.biSizeImage;) {
    if (Cancelled(cancel)) return FALSE;
    const std::uint32_t part = cancel ? std::min<std::uint32_t>(kPart, h.biSizeImage - done) : h.biSizeImage - done;
    if (!platform::ReadExactly(file.get(), target.m_pBits + done, part)) return FALSE;
    done += part;
  }
  // Rows the file does not hold are 0, also in memory a picture before this one used.
  std::memset(target.m_pBits + h.biSizeImage, 0, static_cast<std::size_t>(sectionBytes - h.biSizeImage));
  width = target.GetWidth();
  height = target.GetHeight();
  return TRUE;
}

BOOL CDibImage::ReadBmp(const char* path) {
  int width = 0, height = 0;
  return ReadThenTakeOver(*this, width, height, [path](CDibImage& scratch, int& w, int& h) {
    return ReadBmpInto(path, scratch, w, h, nullptr);
  });
}
