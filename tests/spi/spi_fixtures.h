// Small GIF, WebP and TIFF files made by the libraries' own encoders, for the tests of
// the project's plug-ins (and the 24-megapixel files of their benchmark).
#pragma once

#include <cstdint>
#include <vector>

namespace spi_fixtures {

using Bytes = std::vector<std::uint8_t>;

struct GifFixture {
  int screenWidth = 3;
  int screenHeight = 2;
  int left = 0;  // the first image's place and size on the screen
  int top = 0;
  int width = 3;
  int height = 2;
  bool interlaced = false;
  Bytes globalPalette;  // red, green, blue per entry (2, 4, ... 256 entries); empty: none
  Bytes localPalette;   // the image's own palette; empty: none
  int transparent = -1;  // transparent index from a control block before the image
  Bytes indexes;         // width x height, rows top first, in the image's own row order
  bool secondImage = false;  // another image after the first (an animation)
};

Bytes MakeGif(const GifFixture& fixture);

struct WebpFixture {
  int width = 3;
  int height = 2;
  bool lossless = true;
  int quality = 90;     // lossy only
  Bytes rgba;           // width x height x 4, rows top first
  Bytes secondFrame;    // non-empty: an animation whose second frame is this
};

Bytes MakeWebp(const WebpFixture& fixture);

struct TiffFixture {
  int width = 3;
  int height = 2;
  int photometric = 2;       // PHOTOMETRIC_*
  int bitsPerSample = 8;
  int samplesPerPixel = 3;
  int extraSamples = 0;      // 0 none, else EXTRASAMPLE_* of one extra (alpha) sample
  int compression = 1;       // COMPRESSION_*
  int predictor = 1;
  int rowsPerStrip = 0;      // 0: one strip
  int tileWidth = 0;         // non-zero: tiled, tileWidth x tileHeight
  int tileHeight = 0;
  int orientation = 1;       // ORIENTATION_*
  bool separatePlanes = false;  // one plane per sample (strips only, 8 or 16 bits)
  std::vector<std::uint16_t> palette;  // red entries, then green, then blue
  Bytes rows;  // the picture's rows as the file holds them, top first, packed
               // (16-bit samples in the machine's byte order)
  int pages = 1;  // further pages repeat the first, inverted
};

Bytes MakeTiff(const TiffFixture& fixture);

}  // namespace spi_fixtures
