// Small JPEG and PNG files made by the libraries' own compressors, for reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

enum class JpegKind {
  kColor,           // red, green, blue samples stored as YCbCr
  kGray,            // one grey sample per pixel
  kAdobeCmyk,       // CMYK samples stored inverted (255 = no ink) with an Adobe marker
  kAdobeYcck,       // the same samples stored as YCCK with an Adobe marker
  kPlainCmyk,       // CMYK samples (255 = full ink), no Adobe marker
};

struct JpegFixture {
  int width = 3;
  int height = 2;
  JpegKind kind = JpegKind::kColor;
  bool progressive = false;
  Bytes samples;  // row by row, top first; 3, 1 or 4 samples per pixel by kind
};

// Quality 100 without chroma subsampling, so decoded samples stay within a few
// steps of the ones given.
Bytes MakeJpeg(const JpegFixture& fixture);

struct PngFixture {
  int width = 3;
  int height = 2;
  int bitDepth = 8;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  bool interlaced = false;
  Bytes rows;          // the file's own rows, packed, big-endian 16-bit samples
  Bytes palette;       // red, green, blue per entry, for palette files
  Bytes transparency;  // tRNS: alphas per palette entry, or a 16-bit grey / RGB key
  int rowsWritten = -1;  // rows written before the file is cut off (-1: all, with IEND)
  double gamma = 0;      // gAMA, when not 0
};

Bytes MakePng(const PngFixture& fixture);

// Writes `bytes` to `path` (created or replaced).
void WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace fixtures
