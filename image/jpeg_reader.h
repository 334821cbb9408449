// The JPEG reader: decodes a JPEG file into a picture buffer as a 24-bit bottom-up
// DIB (blue, green, red), through libjpeg (API 62) with its standard file source.
//
// Grey pictures come out grey; CMYK and YCCK pictures (Adobe's inverted CMYK
// included) come out in their colours.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/dib_image.h"
#include "image/row_progress.h"

// Decodes into `target` itself, reusing its pixel memory (CDibImage::CreateReusing),
// for a buffer that is not on screen (ReadThenTakeOver for one that is). TRUE when the
// picture was decoded: `target` holds it and width and height are its size. Damaged
// data that libjpeg can still decode (a file cut short) gives TRUE with whatever
// libjpeg filled in. FALSE when the file cannot be opened, is no JPEG libjpeg can
// decode, or is too large for memory: `target` then holds no usable picture, width and
// height are unchanged. A raised `cancel` (may be null), looked at every few rows,
// stops the decode with FALSE. `path` is in the system code page.
BOOL ReadJpegInto(const char* path, CDibImage& target, int& width, int& height,
                 const std::atomic<bool>* cancel);

// ReadJpegInto, which with `turnByExif` turns a picture whose Exif orientation (IFD0 of
// the first APP1 Exif block) is 2-8 as it says, width and height then its turned size;
// any other value, or a damaged block, changes nothing. `progress` (may be null) is told
// the rows of a picture that is not turned as they are decoded into `target`
// (CRowProgress); the caller ends it.
BOOL ReadJpegOrientedInto(const char* path, CDibImage& target, int& width, int& height,
                          const std::atomic<bool>* cancel, bool turnByExif, CRowProgress* progress = nullptr);

// A turned picture of at least this many pixels is turned on a second thread while it is
// decoded, a strip of rows at a time; below, the thread's start costs more than it saves.
constexpr std::int64_t kThreadedTurnPixels = 1 << 20;
