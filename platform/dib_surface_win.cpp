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
