// The BMP reader: reads a Windows bitmap file (a 14-byte file header, a 40-byte
// BITMAPINFOHEADER, BI_RGB, 1, 4, 8, 16 or 24 bits, the colour table for 8 bits or
// fewer) into a picture buffer, keeping the file's depth: the buffer takes the file's
// header and colour table as they stand and the rows byte for byte.
#pragma once

#include <atomic>

#include "image/dib_image.h"

// Reads into `target` itself, for a buffer that is not on screen. A 16- or 24-bit
// picture reuses the buffer's pixel memory (CDibImage::CreateReusing); a picture with a
// colour table gets a section of its own, since a section keeps the colour table it was
// made with. TRUE when the whole file was read: `target` holds the picture, width and
// height are its size (the number of rows, also for a top-down file). FALSE when the
// file cannot be opened, is not of the shape above, is short, or is too large for
// memory: `target` then holds no usable picture, width and height are unchanged. A
// raised `cancel` (may be null), looked at every megabyte of rows, stops the read with
// FALSE. `path` is in the system code page.
BOOL ReadBmpInto(const char* path, CDibImage& target, int& width, int& height, const std::atomic<bool>* cancel);
