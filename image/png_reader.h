// The PNG reader: decodes a PNG file into a picture buffer as a 24-bit bottom-up DIB
// (blue, green, red), through libpng 1.6 one row at a time.
//
// The picture is the file's stored sample values: an 8-bit colour file's rows are
// taken byte for byte (red and blue swapped); palette, grey, 16-bit and interlaced
// files are expanded to 8-bit colour (16-bit samples scaled, round(v / 257)), and
// transparent pixels are composited over white on the stored values. No gamma,
// chromaticity, sRGB or ICC conversion is applied.
#pragma once

#include <atomic>

#include "image/dib_image.h"

// Decodes into `target` itself, reusing its pixel memory (CDibImage::CreateReusing),
// for a buffer that is not on screen (ReadThenTakeOver for one that is). TRUE when the
// picture was decoded: `target` holds it and width and height are its size. FALSE when
// the file cannot be opened, libpng reports an error (no PNG, bad CRC, truncated data,
// a zlib error) or the picture is too large for memory: `target` then holds no usable
// picture, width and height are unchanged. A raised `cancel` (may be null), looked at
// every few rows, stops the decode with FALSE. `path` is in the system code page.
BOOL ReadPngInto(const char* path, CDibImage& target, int& width, int& height,
                 const std::atomic<bool>* cancel);
