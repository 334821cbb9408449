// Writes a picture buffer as an uncompressed BMP file: 14-byte file header, 40-byte
// information header, the colour table at 8 bits or fewer, then the rows as the
// buffer holds them (its own depth, bottom-up or top-down).
#pragma once

#include "image/dib_image.h"

// False when the buffer has no picture or the file cannot be written completely;
// a partly written file is removed again.
bool WriteBmp(const char* path, const CDibImage& dib);
