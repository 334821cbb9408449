// Scaling a picture down to fit a box, by area averaging (and enlarging a part of it
// by whole factors): each pixel of the scaled
// picture is the average of the source pixels it covers, the pixels on its edges
// counted by the part of them it covers. Whole-number ratios give the exact average of
// each block, rounded to the nearest value.
#pragma once

#include "image/dib_image.h"
#include "image/row_progress.h"

// The size a width x height picture is shown at inside a box of boxWidth x boxHeight:
// true, with the largest size of the same proportions (each side at least 1) that fits,
// when the picture does not fit; false (and the outputs untouched) when it fits or the
// box is empty.
bool FitInside(int width, int height, int boxWidth, int boxHeight, int* scaledWidth, int* scaledHeight);

// The scale of a picture width wide shown scaledWidth wide (or the heights, whichever
// side is the larger), in whole percent, at least 1.
int ScalePercent(int width, int height, int scaledWidth, int scaledHeight);

// Writes `source` (1, 4, 8, 16 or 24 or 32 bits) scaled to width x height into `target`
// as a 24-bit picture, reusing the target's memory. The size must be at most the
// source's in each direction. `threads` (1 or 2) share the rows. FALSE when the source
// has no picture, a size is out of range or memory cannot be had; the target then holds
// no usable picture.
BOOL ScaleAreaAverage(CDibImage& source, CDibImage& target, int width, int height, int threads = 2);

// The part [x, x + width) x [y, y + height) of `source` scaled down to scaledWidth x
// scaledHeight, written into `target` (width x height, 24 bits): each pixel exactly the
// one ScaleAreaAverage makes there, at the cost of the source pixels the part covers.
// FALSE as ScaleAreaAverage, and when the part is not inside the scaled picture.
BOOL ScaleAreaAveragePart(CDibImage& source, CDibImage& target, int scaledWidth, int scaledHeight, int x, int y,
                          int width, int height, int threads = 2);

// The part [x, x + width) x [y, y + height) of `source` enlarged `factor` times by
// nearest neighbour (each source pixel a factor x factor square), written into `target`
// as a 24-bit picture. FALSE when the source has no picture, the factor is below 1,
// the part is not inside the enlarged picture or memory cannot be had.
BOOL EnlargePart(CDibImage& source, CDibImage& target, int factor, int x, int y, int width, int height);

// ScaleAreaAverage on this thread of a source still being decoded from the top down:
// each scaled row is made as soon as `progress` has the source rows it covers. FALSE as
// ScaleAreaAverage, and when the read ends before the rows needed have come.
BOOL ScaleAreaAverageAsRowsCome(CDibImage& source, CDibImage& target, int width, int height,
                                CRowProgress& progress);
