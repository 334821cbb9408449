// The PNG reader: decodes a PNG file into a picture buffer as a 24-bit bottom-up DIB
// (blue, green, red), through libpng 1.6 one row at a time.
//
// Every valid PNG is converted with libpng's own transformations: palette, grey,
// 16-bit and interlaced files are expanded to 8-bit colour, transparent pixels are
// composited over white, and a gamma the file declares is corrected for an sRGB
// screen. The result is the one libpng's simplified reader gives for the BGR format
// over a white background (16-bit samples taken as sRGB). A picture is decoded into
// a buffer of its own and moves into `dib` only when it is complete.
#pragma once

#include "image/dib_image.h"

// TRUE when the picture was decoded: `dib` holds it and width and height are its
// size. FALSE when the file cannot be opened, libpng reports an error (no PNG, bad
// CRC, truncated data, a zlib error) or the picture is too large for memory; `dib`,
// width and height are then unchanged. `path` is in the system code page.
BOOL ReadPng(const char* path, CDibImage& dib, int& width, int& height);
