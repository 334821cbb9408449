#include "platform/dib_surface.h"

#include <windows.h>

namespace platform {

HBITMAP CreateDibSection(const BITMAPINFO* info, void** bits) {
  if (!info || !bits) return nullptr;
  *bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, nullptr, 0);
  if (!bitmap) *bits = nullptr;
  return bitmap;
}

HANDLE CreatePixelStore(std::int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxDibBytes) return nullptr;
  return ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                              static_cast<DWORD>(static_cast<std::uint64_t>(bytes) >> 32),
                              static_cast<DWORD>(bytes & 0xFFFFFFFF), nullptr);
}

void DeletePixelStore(HANDLE store) {
  if (store) ::CloseHandle(store);
}

HBITMAP CreateDibSectionInStore(const BITMAPINFO* info, HANDLE store, std::int64_t storeBytes, void** bits) {
  if (!info || !bits || !store) return nullptr;
  *bits = nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (h.biWidth <= 0 || rows == 0 || DibStride(h.biWidth, h.biBitCount) * rows > storeBytes) return nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, info, DIB_RGB_COLORS, bits, store, 0);
  if (!bitmap) *bits = nullptr;
  return bitmap;
}

HDC CreateMemoryDc(HBITMAP bitmap) {
  if (!bitmap) return nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  if (dc) ::SelectObject(dc, bitmap);
  return dc;
}

void DeleteMemoryDc(HDC dc) {
  if (dc) ::DeleteDC(dc);
}

void DeleteBitmap(HBITMAP bitmap) {
  if (bitmap) ::DeleteObject(bitmap);
}

int StretchDibits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info) {
  return ::StretchDIBits(dc, xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc, bits, info,
                         DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace platform
