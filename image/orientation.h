// The orientation a camera records in a JPEG's Exif block, and turning a picture by it.
//
// Orientation values are Exif's (tag 0x0112 of IFD0): 1 upright, 2 mirrored left to
// right, 3 turned half way, 4 mirrored top to bottom, 5 mirrored along the main
// diagonal, 6 to be turned a quarter clockwise, 7 mirrored along the other diagonal,
// 8 to be turned a quarter anticlockwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/dib_image.h"

// The orientation in an APP1 segment's contents (starting with "Exif\0\0", the marker
// and length already stripped): 1-8, or 0 when there is none, it is out of range or
// the block is damaged. Reads nothing outside data[0, size), follows IFD0 only and
// never loops.
int ParseExifOrientation(const std::uint8_t* data, std::size_t size);

// True for the orientations that exchange width and height (5-8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Quarter turns take the source's rows this many at a time: fed a whole number of
// such groups (except at the picture's end), every target row's run is whole.
constexpr int kTurnGroupRows = 32;

// Writes `count` rows of a 24-bit picture of width x height, starting at row `firstRow`
// (rows counted from the top; rows[i] is row firstRow + i), to where `orientation` puts
// them in `target`, which already has the turned size (height x width for 5-8) at 24
// bits. Orientations outside 2-8 copy the rows as they are. The rows are walked in
// blocks so that reads and writes both stay within a few cache lines at a time.
void TurnRows(const BYTE* const* rows, int firstRow, int count, int width, int height, int orientation,
              CDibImage& target);

// Writes `source` (24 bits) turned by `orientation` into `target`, reusing its memory.
// FALSE (target then holds no usable picture) when the source is not 24 bits or memory
// cannot be had.
BOOL TurnPicture(CDibImage& source, CDibImage& target, int orientation);
