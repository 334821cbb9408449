// Small JPEG and PNG files made by the libraries' own compressors, and BMP files
// written field by field, for the tests of the readers and of everything that opens
// pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/dib_image.h"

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

// An uncompressed BMP with a 40-byte header by default; every field can be set to
// anything, so that refused and damaged files are made the same way as good ones.
struct BmpFixture {
  int width = 3;
  int height = 2;  // negative: the rows are stored top first
  int bitCount = 24;
  std::uint16_t type = 0x4D42;  // "BM"
  std::uint32_t headerSize = 40;
  std::uint32_t planes = 1;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t clrUsed = 0;
  int tableEntries = -1;      // colour entries written; -1: as the header implies
  std::uint32_t offBits = 0;  // 0: where the rows start (after the table and the gap)
  std::uint32_t gap = 0;      // bytes between the table and the rows
  // The rows as stored, written as given (empty: none, the file ends after the
  // table). Without them: sizeImage bytes, or Stride() x rows, byte i holding
  // PixelByte(i).
  std::optional<Bytes> rows;
  int bytesCut = 0;  // bytes cut from the end of the file

  // Bytes per stored row: the row's bits rounded up to whole 4-byte words.
  std::size_t Stride() const;
  // Pixel bytes that tell where they came from, so misplaced reads show.
  static std::uint8_t PixelByte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); }
  // Colour-table entry i (0x00RRGGBB): a different value in each channel.
  static std::uint32_t TableEntry(int i) { return 0x00010203u * static_cast<std::uint32_t>(i + 1); }
};

Bytes MakeBmp(const BmpFixture& fixture);

// The contents of an APP1 Exif segment ("Exif\0\0", a TIFF header in the given byte
// order, IFD0 at offset 8) whose IFD0 holds one Orientation entry (SHORT, count 1)
// with `orientation`, and no further IFD.
Bytes ExifOrientationBlock(int orientation, bool bigEndian = false);

// `jpeg` with an APP1 segment holding `contents` right after its start-of-image marker.
Bytes InsertApp1(const Bytes& jpeg, const Bytes& contents);

// Headers that claim another size than the picture has: `jpeg` with its frame header
// (baseline or progressive) saying width x height (a test failure when it has none),
// and `png` with its header chunk saying so, under a correct checksum.
Bytes JpegClaiming(Bytes jpeg, int width, int height);
Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height);

// Writes `bytes` to `path` (created or replaced).
void WriteFile(const std::string& path, const Bytes& bytes);

// True when two 24-bit pictures have the same size and the same pixels, row by row.
bool SamePixels(CDibImage& a, CDibImage& b);

}  // namespace fixtures
