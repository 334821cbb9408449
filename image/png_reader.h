// The PNG reader: decodes a PNG file into a picture buffer as a 24-bit bottom-up DIB
// (blue, green, red), through libpng 1.6 one row at a time.
//
// The picture is the file's stored sample values: an 8-bit colour file's rows are
// taken byte for byte (red and blue swapped); palette, grey, 16-bit and interlaced
// files are expanded to 8-bit colour (16-bit samples scaled, round(v / 257)), and
// transparent pixels are composited over white on the stored values. No gamma,
// chromaticity, sRGB or ICC conversion is applied. A picture is decoded into a
// buffer of its own and moves into `dib` only when it is complete.
#pragma once

#include "image/dib_image.h"

// TRUE when the picture was decoded: `dib` holds it and width and height are its
// size. FALSE when the file cannot be opened, libpng reports an error (no PNG, bad
// CRC, truncated data, a zlib error) or the picture is too large for memory; `dib`,
// width and height are then unchanged. `path` is in the system code page.
BOOL ReadPng(const char* path, CDibImage& dib, int& width, int& height);
