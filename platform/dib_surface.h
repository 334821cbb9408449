// Pixel memory and drawing surfaces for device-independent bitmaps.
//
// Windows: real GDI DIB sections and screen-compatible memory DCs.
// POSIX:   a zeroed store of stride x |height| bytes, and a surface object that
//          holds the bitmap selected into it, so tests can read what was drawn.
// Every function accepts null handles and then does nothing (or returns null/0).
#pragma once

#include "platform/types.h"

namespace platform {

// Largest pixel store a DIB may have (the 32-bit size field of a bitmap header).
// Fuzzing builds use a smaller bound: they explore the readers' logic, and every huge
// allocation under the sanitizers costs far more than the read itself.
#ifdef MILARO_FUZZING
inline constexpr std::int64_t kMaxDibBytes = std::int64_t{8} << 20;
#else
inline constexpr std::int64_t kMaxDibBytes = 0x7FFFFFFF;
#endif

// CreateDIBSection with a screen-compatible DC and DIB_RGB_COLORS. *bits receives the
// first byte of the zero-filled pixel memory. Null when the header is unusable or the
// memory cannot be had.
HBITMAP CreateDibSection(const BITMAPINFO* info, void** bits);

// Pixel memory that DIB sections are made over one after another, so that a picture
// can reuse the pages of the one before it. A section made over a store does not own
// it: delete the section (and its DC) first, then the store.
// Windows: a file-mapping object backed by the paging file (CreateFileMapping), the
//          sections over it made by CreateDIBSection with the mapping's handle.
// POSIX:   a zeroed block of memory.
// Null when the memory cannot be had.
HANDLE CreatePixelStore(std::int64_t bytes);
void DeletePixelStore(HANDLE store);
// CreateDibSection over the store's first bytes; the pixels are whatever the store
// holds. Null when the header is unusable or does not fit the store.
HBITMAP CreateDibSectionInStore(const BITMAPINFO* info, HANDLE store, std::int64_t storeBytes, void** bits);

// Headers of at least this size (BITMAPV2INFOHEADER and later) hold the three colour
// masks of a BI_BITFIELDS picture at byte 40; a 40-byte header is followed by them.
inline constexpr DWORD kHeaderWithMasks = 52;

// CreateCompatibleDC(null) with `bitmap` selected into it; null on failure.
HDC CreateMemoryDc(HBITMAP bitmap);

// DeleteDC. Delete the DC before the bitmap selected into it.
void DeleteMemoryDc(HDC dc);

// DeleteObject on a bitmap.
void DeleteBitmap(HBITMAP bitmap);

// StretchDIBits(dc, xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc, bits, info,
// DIB_RGB_COLORS, SRCCOPY). Returns the number of scan lines copied, 0 on failure.
// The POSIX surface copies one to one (no scaling) into the 24-bit bitmap selected
// into a memory DC, converting 1-, 4-, 8-, 16-, 24- and 32-bit sources.
int StretchDibits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info);

}  // namespace platform
