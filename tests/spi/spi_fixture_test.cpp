// Hand-made pictures for the cases that matter, read the way the program reads them
// (ReadPictureByPluginsInto) and compared with the pixels they were made from. The depth
// each plug-in hands back is checked through its GetPictureInfo.
#include <gtest/gtest.h>

#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
#include "tests/spi/spi_fixtures.h"
#include "tests/spi/spi_test_support.h"
#include "tests/support/test_files.h"

namespace {

using spi_fixtures::Bytes;
using spi_test::Pixels;

// A picture of solid colours given as red, green, blue per pixel, rows top first.
Pixels FromRgb(int width, int height, const Bytes& rgb) {
  // Pixels holds blue, green, red, so each triple is turned round. A trailing incomplete triple is
  // dropped.
  Pixels p;
  p.width = width;
  p.height = height;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    p.bgr.push_back(rgb[i + 2]);
    p.bgr.push_back(rgb[i + 1]);
    p.bgr.push_back(rgb[i]);
  }
  return p;
}

// One picture test: make builds the file's bytes and expected the pixels it must show. Both are
// functions so that the work is done when the test runs, not when the table is built. The name is
// a bare pointer, so its text must outlive the case.
struct Case {
  const char* name;
  const char* extension;
  std::function<Bytes()> make;
  std::function<Pixels()> expected;
  int depth;  // what GetPictureInfo reports: 8 (with a palette) or 24
  // Largest difference allowed in a sample. 0 demands an exact match, which suits all but lossy
  // files whose reference is the source picture.
  int tolerance = 0;
};

// ---- GIF --------------------------------------------------------------------------

const Bytes kPalette4 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

// The pattern stays within 0..3, so four palette entries are enough. Row 0 runs 0, 1, 2, 3, 0 and
// row 1 runs 2, 3, 0, 1, 2, so a shifted row or a swapped neighbour shows up.
Bytes Indexes(int width, int height) {
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(static_cast<std::uint8_t>((x + 2 * y) % 4));
  return out;
}

// Looks up each index in the palette; the transparent one becomes white, as the program composites
// over white. The default of -1 equals no index, so nothing is transparent.
Pixels Paletted(int width, int height, const Bytes& indexes, const Bytes& palette, int transparent = -1) {
  Bytes rgb;
  for (int i = 0; i < width * height; ++i) {
    const int k = indexes[static_cast<std::size_t>(i)];
    for (int c = 0; c < 3; ++c) rgb.push_back(k == transparent ? 255 : palette[3 * k + c]);
  }
  return FromRgb(width, height, rgb);
}

// The plain starting point of the GIF cases: the image fills the screen and uses the global
// palette. Cases then change single fields.
spi_fixtures::GifFixture Gif(int width, int height) {
  spi_fixtures::GifFixture f;
  f.screenWidth = f.width = width;
  f.screenHeight = f.height = height;
  f.globalPalette = kPalette4;
  f.indexes = Indexes(width, height);
  return f;
}

// An image of 3 x 2 at (2, 1) on a screen of 6 x 4: the rest of the screen is white.
Pixels OnScreen(const Pixels& image) {
  // The size and offset are fixed, so image must hold 3 x 2 pixels. Its first pixel lands at (1 x
  // 6 + 2) x 3 = byte 24.
  Pixels p;
  p.width = 6;
  p.height = 4;
  p.bgr.assign(6 * 4 * 3, 255);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) p.bgr[((y + 1) * 6 + x + 2) * 3 + c] = image.bgr[(y * 3 + x) * 3 + c];
  return p;
}

// ---- TIFF -------------------------------------------------------------------------

Bytes Gradient(int width, int height, int samples) {
  // Each coordinate and sample has its own step, so swapped axes or channels change the values.
  // Pixel (1, 2), sample 1 is 7 + 26 + 50 = 83; larger sums wrap at 256. The same arguments give
  // the same bytes, which lets make and expected each call it.
  Bytes out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int s = 0; s < samples; ++s) out.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + s * 50) & 0xFF));
  return out;
}

// The starting point of the RGB TIFF cases, with the fixture's defaults for everything but size
// and rows.
spi_fixtures::TiffFixture Rgb(int width, int height) {
  spi_fixtures::TiffFixture f;
  f.width = width;
  f.height = height;
  f.rows = Gradient(width, height, 3);
  return f;
}

// Reverses the order of the rows but not the pixels within them, which is what a file with its
// bottom row first stores.
Bytes Flipped(const Bytes& rows, int width, int height, int samples) {
  Bytes out;
  for (int y = height - 1; y >= 0; --y) {
    const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(y) * width * samples;
    out.insert(out.end(), begin, begin + width * samples);
  }
  return out;
}

// ---- TIFF samples the plug-in reads itself, and their reference --------------------

using Samples = std::vector<std::uint16_t>;

// Samples of 8 or 16 bits as a fixture's rows hold them (16 bits in the machine's order).
Bytes Packed(const Samples& samples, int bits) {
  // For 8 bits the high byte is dropped, so the samples must already be within 0..255, as Spread
  // makes them.
  Bytes out;
  for (std::uint16_t v : samples) {
    if (bits == 8) {
      out.push_back(static_cast<std::uint8_t>(v));
    } else {
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&v), reinterpret_cast<const std::uint8_t*>(&v) + 2);
    }
  }
  return out;
}

// The kinds of samples Reference can compute; Photometric maps each to its TIFF tag value.
enum class Colour { kGrey, kGreyInverted, kRgb, kCmyk };

// What a picture of these samples (rows top first) shows, from the formulas rather
// than from any decoder: CMYK's ink taken away from white, truncated (premultiplied
// ink from the alpha's own white); alpha over white at the samples' precision,
// rounded; 16 bits reduced to 8, rounded.
Pixels Reference(int width, int height, Colour colour, int bits, int alpha, const Samples& samples) {
  // Works in two steps for each pixel: the samples become red, green and blue at full precision,
  // then alpha over white and the cut to 8 bits are applied. Rounding to 8 bits comes last, so
  // 16-bit pictures do not lose precision on the way.
  const double max = bits == 16 ? 65535 : 255;
  const int colours = colour == Colour::kCmyk ? 4 : colour == Colour::kRgb ? 3 : 1;
  const int spp = colours + (alpha ? 1 : 0);
  Pixels p;
  p.width = width;
  p.height = height;
  for (std::size_t i = 0; i + spp <= samples.size(); i += spp) {
    const std::uint16_t* s = &samples[i];
    const std::int64_t m = static_cast<std::int64_t>(max);
    // Without alpha the pixel counts as opaque. When there is alpha, it is the sample after the
    // colours.
    const std::int64_t a = alpha ? s[colours] : m;
    double rgb[3];
    for (int c = 0; c < 3; ++c) {
      if (colour == Colour::kCmyk && alpha == EXTRASAMPLE_ASSOCALPHA) {
        // Ink above the alpha is clamped, or a difference would turn negative. With alpha 128, ink
        // 40 and black 0 this gives 88 x 128 / 128 = 88, and the white added below makes it 88 +
        // 127 = 215. Alpha 0 is handled apart to avoid dividing by zero, and ends as white.
        const std::int64_t ink = std::min<std::int64_t>(s[c], a), black = std::min<std::int64_t>(s[3], a);
        rgb[c] = a == 0 ? 0 : static_cast<double>((a - ink) * (a - black) / a);
      } else if (colour == Colour::kCmyk) {
        // Integer division truncates on purpose: ink 100 with black 50 gives 155 x 205 / 255 =
        // 124, not 125. The 64-bit type is needed because 65535 x 65535 does not fit in a signed
        // 32-bit one.
        rgb[c] = static_cast<double>((m - s[c]) * (m - s[3]) / m);
      } else {
        const std::uint16_t v = colour == Colour::kRgb ? s[c] : s[0];
        rgb[c] = colour == Colour::kGreyInverted ? max - v : v;
      }
    }
    std::uint8_t bgr[3];
    for (int c = 0; c < 3; ++c) {
      double v = rgb[c];
      // Straight alpha: 200 at alpha 128 gives (200 x 128 + 255 x 127) / 255 = 227.4, so 227.
      if (alpha == EXTRASAMPLE_UNASSALPHA) v = std::round((v * a + max * (max - a)) / max);
      // The colour already carries its alpha, so only the missing white is added. Spread can give
      // a colour above its alpha, such as 255 at alpha 0, and min keeps the sum at white.
      if (alpha == EXTRASAMPLE_ASSOCALPHA) v = std::min(max, v + max - a);
      // Writes red to the last place and blue to the first, the order of Pixels. 32768 x 255 /
      // 65535 is 127.502 and rounds to 128, where truncating would give 127.
      bgr[2 - c] = static_cast<std::uint8_t>(bits == 16 ? std::lround(v * 255 / 65535) : std::lround(v));
    }
    p.bgr.insert(p.bgr.end(), bgr, bgr + 3);
  }
  return p;
}

// Samples of every kind of value: none, full, halves, values that are no multiple of
// 257, spread over the picture.
Samples Spread(int count, int bits, int seed) {
  static const std::uint16_t kWide[] = {0, 65535, 32768, 32767, 1, 65534, 0x1234, 0xFEDC, 0x8080, 0x00FF, 0x7F01, 0xC3A5};
  static const std::uint16_t kNarrow[] = {0, 255, 128, 127, 1, 254, 0x12, 0xED, 0x80, 0x40, 0x7F, 0xC3};
  Samples out;
  for (int i = 0; i < count; ++i) {
    // Since 5 and 12 share no factor, twelve steps in a row would visit all twelve values; i / 7
    // moves the sequence on every seven samples, so it does not simply repeat. With seed 7, sample
    // 8 gives (40 + 7 + 1) % 12 = 0.
    const int k = (i * 5 + seed + i / 7) % 12;
    // For 16 bits the low byte is varied as well, so more than twelve values occur: sample 8 flips
    // 8 x 37 % 256 = 40, turning 0 into 40. The high byte stays as the table has it.
    out.push_back(bits == 16 ? static_cast<std::uint16_t>(kWide[k] ^ (i * 37 % 256)) : kNarrow[k]);
  }
  return out;
}

// A TIFF described by its samples' layout. Width and height are those of the picture as shown; the
// stored size may be swapped by the orientation. The width also seeds Spread.
struct SampleCase {
  const char* name;
  Colour colour;
  int bits;
  int alpha;  // 0 or EXTRASAMPLE_*
  int width = 7;
  int height = 5;
  bool separatePlanes = false;
  int rowsPerStrip = 0;
  int tile = 0;  // non-zero: tiles of tile x tile
};

// Min-is-white means that 0 is white, which is why Reference subtracts those samples from the
// maximum.
int Photometric(Colour colour) {
  return colour == Colour::kCmyk           ? PHOTOMETRIC_SEPARATED
         : colour == Colour::kRgb          ? PHOTOMETRIC_RGB
         : colour == Colour::kGreyInverted ? PHOTOMETRIC_MINISWHITE
                                           : PHOTOMETRIC_MINISBLACK;
}

// Must agree with spp in Reference, which counts the same way: CMYK with alpha has 5 samples,
// plain grey 1. If they differed, the reference would cut the samples into pixels at the wrong
// places.
int SamplesPerPixel(const SampleCase& c) {
  return (c.colour == Colour::kCmyk ? 4 : c.colour == Colour::kRgb ? 3 : 1) + (c.alpha ? 1 : 0);
}

// The file's stored rows for a picture shown as `shown` (width x height, rows top
// first), as the orientation tag describes them: which side of the picture the first
// stored row is, and which side its first column.
enum Side { kTop, kBottom, kLeft, kRight };
// One of the two is a horizontal side and the other a vertical one; Stored relies on that.
struct Sides {
  Side row, column;
};
// Indexed by the orientation tag itself, 1 to 8, so entry 0 is a filler. From 5 on the stored rows
// are columns of the picture.
constexpr Sides kSides[9] = {{},           {kTop, kLeft},  {kTop, kRight},  {kBottom, kRight}, {kBottom, kLeft},
                             {kLeft, kTop}, {kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom}};

// Turns an upright picture into the rows a file with this orientation holds, by finding for each
// stored pixel the shown one it comes from. For orientation 6 and a 7 x 5 picture the stored size
// is 5 x 7: stored pixel (0, 0) is shown pixel (6, 0), the top right corner, and stored (1, 0) is
// (6, 1), just below it.
Samples Stored(const Samples& shown, int width, int height, int spp, int orientation, int* storedWidth,
               int* storedHeight) {
  const Sides sides = kSides[orientation];
  const bool across = sides.row == kTop || sides.row == kBottom;  // stored rows run across the picture
  *storedWidth = across ? width : height;
  *storedHeight = across ? height : width;
  Samples out;
  for (int y = 0; y < *storedHeight; ++y) {
    for (int x = 0; x < *storedWidth; ++x) {
      int sx = 0, sy = 0;
      // The stored row y fixes one coordinate, counted from the side that the first row lies on.
      switch (sides.row) {
        case kTop: sy = y; break;
        case kBottom: sy = height - 1 - y; break;
        case kLeft: sx = y; break;
        case kRight: sx = width - 1 - y; break;
      }
      // The stored column x fixes the other coordinate. As the two sides of a table entry are
      // never both horizontal or both vertical, neither switch overwrites the other's result.
      switch (sides.column) {
        case kTop: sy = x; break;
        case kBottom: sy = height - 1 - x; break;
        case kLeft: sx = x; break;
        case kRight: sx = width - 1 - x; break;
      }
      // All samples of a pixel move together, so turning the picture does not mix up its channels.
      const auto at = shown.begin() + (static_cast<std::ptrdiff_t>(sy) * width + sx) * spp;
      out.insert(out.end(), at, at + spp);
    }
  }
  return out;
}

// Builds the file for one case and orientation. The samples are made upright, rearranged by
// Stored, then packed into bytes. They are handed over interleaved for separate planes as well;
// only the flag tells MakeTiff about the planes.
Bytes MakeSampleTiff(const SampleCase& c, int orientation) {
  const int spp = SamplesPerPixel(c);
  spi_fixtures::TiffFixture f;
  f.photometric = Photometric(c.colour);
  f.bitsPerSample = c.bits;
  f.samplesPerPixel = spp;
  f.extraSamples = c.alpha;
  f.separatePlanes = c.separatePlanes;
  f.rowsPerStrip = c.rowsPerStrip;
  f.tileWidth = f.tileHeight = c.tile;
  f.orientation = orientation;
  // This statement also sets f.width and f.height, through the pointers given to Stored, so it has
  // to run before MakeTiff reads them.
  f.rows = Packed(Stored(Spread(c.width * c.height * spp, c.bits, c.width), c.width, c.height, spp, orientation,
                         &f.width, &f.height),
                  c.bits);
  return spi_fixtures::MakeTiff(f);
}

// Calls Spread with the same arguments as MakeSampleTiff, so both start from the same samples. It
// takes no orientation, because a file read correctly shows the same upright picture for all
// eight.
Pixels SampleReference(const SampleCase& c) {
  return Reference(c.width, c.height, c.colour, c.bits, c.alpha,
                   Spread(c.width * c.height * SamplesPerPixel(c), c.bits, c.width));
}

// Pictures the plug-in builds from the samples itself, upright.
const SampleCase kSampleCases[] = {
    {"Tiff16BitGreyWithUnassociatedAlpha", Colour::kGrey, 16, EXTRASAMPLE_UNASSALPHA},
    {"Tiff16BitGreyWithAssociatedAlpha", Colour::kGrey, 16, EXTRASAMPLE_ASSOCALPHA},
    {"Tiff16BitMinIsWhiteWithUnassociatedAlpha", Colour::kGreyInverted, 16, EXTRASAMPLE_UNASSALPHA},
    {"Tiff16BitGreyWithAlphaTiled", Colour::kGrey, 16, EXTRASAMPLE_UNASSALPHA, 40, 20, false, 0, 16},
    {"Tiff16BitGreyWithAlphaInPlanes", Colour::kGrey, 16, EXTRASAMPLE_UNASSALPHA, 9, 70, true, 4},
    {"TiffCmykWithUnassociatedAlpha", Colour::kCmyk, 8, EXTRASAMPLE_UNASSALPHA},
    {"TiffCmykWithAssociatedAlpha", Colour::kCmyk, 8, EXTRASAMPLE_ASSOCALPHA},
    {"Tiff16BitCmyk", Colour::kCmyk, 16, 0},
    {"Tiff16BitCmykWithUnassociatedAlpha", Colour::kCmyk, 16, EXTRASAMPLE_UNASSALPHA},
    {"Tiff16BitCmykWithAssociatedAlphaInPlanes", Colour::kCmyk, 16, EXTRASAMPLE_ASSOCALPHA, 9, 70, true, 3},
    {"Tiff16BitCmykTiled", Colour::kCmyk, 16, 0, 40, 20, false, 0, 16},
    {"Tiff16BitRgbWithUnassociatedAlpha", Colour::kRgb, 16, EXTRASAMPLE_UNASSALPHA},
};

// Every orientation, for pictures that take each way through the plug-in: 8-bit RGB
// in strips (upright: rows as stored; else the library's RGBA reader, several bands),
// tiled RGB, and samples the plug-in reads itself, in strips and in tiles.
const SampleCase kOrientationCases[] = {
    {"RgbStrips", Colour::kRgb, 8, 0, 90, 150, false, 10},
    {"RgbTiles", Colour::kRgb, 8, 0, 40, 20, false, 0, 16},
    {"GreyAlpha16Strips", Colour::kGrey, 16, EXTRASAMPLE_UNASSALPHA, 9, 6, false, 2},
    {"CmykAlphaTiles", Colour::kCmyk, 8, EXTRASAMPLE_UNASSALPHA, 40, 20, false, 0, 16},
};

// Appends the sample cases upright and then each orientation case eight times. The lambdas capture
// the case by value, so they do not depend on the loop variables. All of them expect 24 bits, the
// grey ones included, and an exact match.
void AddSampleCases(std::vector<Case>* cases) {
  for (const SampleCase& c : kSampleCases)
    cases->push_back({c.name, ".tif", [c] { return MakeSampleTiff(c, ORIENTATION_TOPLEFT); },
                      [c] { return SampleReference(c); }, 24});
  // A deque leaves its elements in place when it grows at the end. In a growing vector the strings
  // would move, and the pointers from c_str() already stored in cases could dangle.
  static std::deque<std::string> names;  // the cases' names, which outlive them
  for (const SampleCase& c : kOrientationCases) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      // The number keeps the names apart, giving for example "TiffOrientation6RgbTiles".
      names.push_back("TiffOrientation" + std::to_string(orientation) + c.name);
      cases->push_back({names.back().c_str(), ".tif", [c, orientation] { return MakeSampleTiff(c, orientation); },
                        [c] { return SampleReference(c); }, 24});
    }
  }
}

// The cases written out one by one. Each pairs a file with pixels computed apart from the plug-in,
// mostly by repeating the pattern the file was made from.
std::vector<Case> HandMadeCases() {
  return {
      {"GifPlain", ".gif", [] { return spi_fixtures::MakeGif(Gif(5, 3)); },
       [] { return Paletted(5, 3, Indexes(5, 3), kPalette4); }, 8},
      {"GifInterlaced", ".gif",
       [] {
         // 19 rows fill all four interlace passes, with 3, 2, 5 and 9 rows, so a mistake in any
         // pass puts rows in the wrong place.
         auto f = Gif(7, 19);
         f.interlaced = true;
         return spi_fixtures::MakeGif(f);
       },
       [] { return Paletted(7, 19, Indexes(7, 19), kPalette4); }, 8},
      {"GifLocalPaletteAndTransparency", ".gif",
       [] {
         auto f = Gif(5, 3);
         // The global palette holds two near-black colours that must not appear: the local palette
         // has to win. Index 2, blue in that palette, is transparent and so shows as white.
         f.globalPalette = {1, 1, 1, 2, 2, 2};
         f.localPalette = kPalette4;
         f.transparent = 2;
         return spi_fixtures::MakeGif(f);
       },
       [] { return Paletted(5, 3, Indexes(5, 3), kPalette4, 2); }, 8},
      {"GifImageSmallerThanTheScreen", ".gif",
       [] {
         auto f = Gif(3, 2);
         f.screenWidth = 6;
         f.screenHeight = 4;
         f.left = 2;
         f.top = 1;
         return spi_fixtures::MakeGif(f);
       },
       [] { return OnScreen(Paletted(3, 2, Indexes(3, 2), kPalette4)); }, 8},
      {"GifImageReachingPastTheScreen", ".gif",
       [] {
         // The image starts at (3, 2), wholly outside the 2 x 2 screen. The expected picture is
         // enlarged to hold it: 3 + 3 = 6 wide and 2 + 2 = 4 high.
         auto f = Gif(3, 2);
         f.screenWidth = 2;
         f.screenHeight = 2;
         f.left = 3;
         f.top = 2;
         return spi_fixtures::MakeGif(f);
       },
       [] {
         Pixels p;
         p.width = 6;
         p.height = 4;
         // Built here because OnScreen places its image at (2, 1), not at (3, 2).
         p.bgr.assign(6 * 4 * 3, 255);
         const Pixels image = Paletted(3, 2, Indexes(3, 2), kPalette4);
         for (int y = 0; y < 2; ++y)
           for (int x = 0; x < 3; ++x)
             for (int c = 0; c < 3; ++c) p.bgr[((y + 2) * 6 + x + 3) * 3 + c] = image.bgr[(y * 3 + x) * 3 + c];
         return p;
       },
       8},
      // 256 colours, none white, none transparent: no entry is left for the screen.
      {"GifFullPaletteSmallerThanTheScreenIs24Bits", ".gif",
       [] {
         auto f = Gif(3, 2);
         f.screenWidth = 6;
         f.screenHeight = 4;
         f.left = 2;
         f.top = 1;
         f.globalPalette.clear();
         // Blue is 7 in each entry, so none is white and none can stand in for the empty part of
         // the screen.
         for (int i = 0; i < 256; ++i) f.globalPalette.insert(f.globalPalette.end(), {std::uint8_t(i), 0, 7});
         return spi_fixtures::MakeGif(f);
       },
       [] {
         Bytes palette;
         // Four entries are enough here, as Indexes yields nothing above 3.
         for (int i = 0; i < 4; ++i) palette.insert(palette.end(), {std::uint8_t(i), 0, 7});
         return OnScreen(Paletted(3, 2, Indexes(3, 2), palette));
       },
       24},
      {"GifAnimationGivesItsFirstImage", ".gif",
       [] {
         auto f = Gif(4, 4);
         f.secondImage = true;
         return spi_fixtures::MakeGif(f);
       },
       [] { return Paletted(4, 4, Indexes(4, 4), kPalette4); }, 8},

      {"WebpLosslessWithAlpha", ".webp",
       [] {
         spi_fixtures::WebpFixture f;
         f.width = 4;
         f.height = 3;
         // The alphas include the near-extremes 1 and 254 as well as 255, where a rounding mistake
         // in compositing would show. Lossless coding keeps the colours exact, so no tolerance is
         // needed.
         f.rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,   10, 20, 30, 1,
                   1, 2, 3, 254,  50, 60, 70, 200, 255, 255, 255, 77, 0, 0, 0, 100,
                   9, 9, 9, 9,    200, 100, 50, 25, 7, 8, 9, 255,   33, 66, 99, 66};
         return spi_fixtures::MakeWebp(f);
       },
       [] {
         return spi_test::OverWhite(4, 3, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,   10, 20, 30, 1,
                                          1, 2, 3, 254,  50, 60, 70, 200, 255, 255, 255, 77, 0, 0, 0, 100,
                                          9, 9, 9, 9,    200, 100, 50, 25, 7, 8, 9, 255,   33, 66, 99, 66});
       },
       24},
      {"WebpLossyAsTheLibraryDecodesIt", ".webp",
       [] {
         spi_fixtures::WebpFixture f;
         f.width = 33;
         f.height = 17;
         f.lossless = false;
         f.quality = 70;
         const Bytes rgb = Gradient(33, 17, 3);
         for (std::size_t i = 0; i < rgb.size(); i += 3) f.rgba.insert(f.rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
         return spi_fixtures::MakeWebp(f);
       },
       [] {
         // The lossy result cannot be computed from the source, so the same file is made again and
         // decoded with libwebp itself. The fields must match those above, or the two files would
         // differ.
         spi_fixtures::WebpFixture f;
         f.width = 33;
         f.height = 17;
         f.lossless = false;
         f.quality = 70;
         const Bytes rgb = Gradient(33, 17, 3);
         for (std::size_t i = 0; i < rgb.size(); i += 3) f.rgba.insert(f.rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
         const Bytes file = spi_fixtures::MakeWebp(f);
         int w = 0, h = 0;
         std::uint8_t* decoded = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
         // The pixels are copied before WebPFree, as the decoder's buffer belongs to libwebp's
         // allocator.
         const Bytes rgba(decoded, decoded + static_cast<std::size_t>(w) * h * 4);
         WebPFree(decoded);
         return spi_test::OverWhite(w, h, rgba);
       },
       24},
      {"WebpAnimationGivesItsFirstFrame", ".webp",
       [] {
         spi_fixtures::WebpFixture f;
         f.width = 2;
         f.height = 2;
         f.rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 0};
         // Opaque black throughout, so taking the second frame, or drawing it over the first,
         // would change all four pixels.
         f.secondFrame = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
         return spi_fixtures::MakeWebp(f);
       },
       [] { return spi_test::OverWhite(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 0}); }, 24},

      {"Tiff8BitRgbInStrips", ".tif",
       [] {
         auto f = Rgb(9, 70);
         // 70 rows in strips of 4 make 17 full strips and a last one of 2 rows.
         f.rowsPerStrip = 4;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(9, 70, Gradient(9, 70, 3)); }, 24},
      {"Tiff16BitRgb", ".tif",
       [] {
         auto f = Rgb(5, 3);
         f.bitsPerSample = 16;
         Bytes rows;
         for (std::uint8_t v : Gradient(5, 3, 3)) {
           // Multiplying by 257 repeats the byte, 83 becoming 0x5353, so the reduction to 8 bits
           // gives back exactly v.
           const std::uint16_t wide = static_cast<std::uint16_t>(v * 257);
           rows.insert(rows.end(), reinterpret_cast<const std::uint8_t*>(&wide),
                       reinterpret_cast<const std::uint8_t*>(&wide) + 2);
         }
         f.rows = rows;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(5, 3, Gradient(5, 3, 3)); }, 24},
      {"TiffTiled", ".tif",
       [] {
         auto f = Rgb(40, 20);
         // 40 x 20 needs 3 x 2 tiles. The right-hand ones hold 8 columns of the picture and the
         // lower ones 4 rows; the padding must not show.
         f.tileWidth = 16;
         f.tileHeight = 16;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(40, 20, Gradient(40, 20, 3)); }, 24},
      {"TiffCmyk", ".tif",
       [] {
         spi_fixtures::TiffFixture f;
         f.width = 4;
         f.height = 2;
         f.photometric = PHOTOMETRIC_SEPARATED;
         f.samplesPerPixel = 4;
         f.rows = Gradient(4, 2, 4);
         return spi_fixtures::MakeTiff(f);
       },
       [] {
         // Ink taken away from white: red = (255 - black) x (255 - cyan) / 255.
         const Bytes cmyk = Gradient(4, 2, 4);
         Bytes rgb;
         // The first pixel is 0, 50, 100 with black 150: red 105 x 255 / 255 = 105, green 105 x
         // 205 / 255 = 84, blue 105 x 155 / 255 = 63, truncated.
         for (std::size_t i = 0; i < cmyk.size(); i += 4)
           for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>((255 - cmyk[i + 3]) * (255 - cmyk[i + c]) / 255));
         return FromRgb(4, 2, rgb);
       },
       24},
      {"TiffPalette4Bits", ".tif",
       [] {
         spi_fixtures::TiffFixture f;
         f.width = 5;
         f.height = 2;
         f.photometric = PHOTOMETRIC_PALETTE;
         f.bitsPerSample = 4;
         f.samplesPerPixel = 1;
         // A TIFF colour map lists all reds, then all greens, then all blues, hence the channel in
         // the outer loop. Its entries have 16 bits, so the bytes are widened by 257.
         for (int c = 0; c < 3; ++c)
           for (int i = 0; i < 16; ++i) f.palette.push_back(static_cast<std::uint16_t>(((i * 16 + c * 40) & 0xFF) * 257));
         // Two pixels to a byte, the first in the high half. A row of 5 takes 2.5 bytes and is
         // padded to 3, so the last half-byte of 0x40 and of 0xB0 is no pixel.
         f.rows = {0x01, 0x23, 0x40, 0xFE, 0xDC, 0xB0};
         return spi_fixtures::MakeTiff(f);
       },
       [] {
         const int indexes[] = {0, 1, 2, 3, 4, 15, 14, 13, 12, 11};
         Bytes rgb;
         for (int k : indexes)
           for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<std::uint8_t>((k * 16 + c * 40) & 0xFF));
         return FromRgb(5, 2, rgb);
       },
       8},
      {"TiffGreyWithUnassociatedAlpha", ".tif",
       [] {
         spi_fixtures::TiffFixture f;
         f.width = 3;
         f.height = 2;
         f.photometric = PHOTOMETRIC_MINISBLACK;
         f.samplesPerPixel = 2;
         f.extraSamples = EXTRASAMPLE_UNASSALPHA;
         // Pairs of grey and alpha. The second pixel, 100 at alpha 0, must come out white, and the
         // first, 0 at alpha 255, black.
         f.rows = {0, 255, 100, 0, 200, 128, 50, 1, 255, 77, 10, 254};
         return spi_fixtures::MakeTiff(f);
       },
       [] {
         const Bytes ga = {0, 255, 100, 0, 200, 128, 50, 1, 255, 77, 10, 254};
         Bytes rgba;
         for (std::size_t i = 0; i < ga.size(); i += 2) rgba.insert(rgba.end(), {ga[i], ga[i], ga[i], ga[i + 1]});
         return spi_test::OverWhite(3, 2, rgba);
       },
       24},
      {"TiffStoredBottomRowFirst", ".tif",
       [] {
         auto f = Rgb(6, 150);
         f.rowsPerStrip = 10;
         f.orientation = ORIENTATION_BOTLEFT;
         // The rows are reversed and the tag says so, so the two cancel out and the expected
         // picture is the plain gradient. With 15 strips, both the order of strips and the order
         // of rows within them must be right.
         f.rows = Flipped(Gradient(6, 150, 3), 6, 150, 3);
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(6, 150, Gradient(6, 150, 3)); }, 24},
      {"TiffFirstPageOfSeveral", ".tif",
       [] {
         auto f = Rgb(4, 4);
         f.pages = 3;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(4, 4, Gradient(4, 4, 3)); }, 24},
      {"TiffLzw", ".tif",
       [] {
         auto f = Rgb(30, 20);
         f.compression = COMPRESSION_LZW;
         // The predictor stores differences between neighbouring pixels, so a reader that ignored
         // it would show wrong colours. The strips hold 7, 7 and 6 rows.
         f.predictor = PREDICTOR_HORIZONTAL;
         f.rowsPerStrip = 7;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(30, 20, Gradient(30, 20, 3)); }, 24},
      {"TiffDeflate", ".tif",
       [] {
         auto f = Rgb(30, 20);
         f.compression = COMPRESSION_ADOBE_DEFLATE;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(30, 20, Gradient(30, 20, 3)); }, 24},
      {"TiffPackBits", ".tif",
       [] {
         auto f = Rgb(30, 20);
         f.compression = COMPRESSION_PACKBITS;
         return spi_fixtures::MakeTiff(f);
       },
       [] { return FromRgb(30, 20, Gradient(30, 20, 3)); }, 24},
      // Lossy: within a few steps of the picture it was made from.
      {"TiffJpeg", ".tif",
       [] {
         auto f = Rgb(32, 16);
         f.compression = COMPRESSION_JPEG;
         f.rowsPerStrip = 16;
         // Replaces Gradient's rows, whose wrap at 256 makes hard edges that JPEG blurs. These
         // ramps reach at most 31 x 8 = 248 and 15 x 16 = 240, so they stay smooth and close to
         // the source.
         f.rows.clear();
         for (int y = 0; y < 16; ++y)
           for (int x = 0; x < 32; ++x) f.rows.insert(f.rows.end(), {std::uint8_t(x * 8), std::uint8_t(y * 16), 128});
         return spi_fixtures::MakeTiff(f);
       },
       [] {
         Bytes rgb;
         for (int y = 0; y < 16; ++y)
           for (int x = 0; x < 32; ++x) rgb.insert(rgb.end(), {std::uint8_t(x * 8), std::uint8_t(y * 16), 128});
         return FromRgb(32, 16, rgb);
       },
       24, 12},
  };
}

// Builds the list once and keeps it for the life of the program.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all = HandMadeCases();
    AddSampleCases(&all);
    return all;
  }();
  return cases;
}

// googletest finds this by argument lookup in Case's own namespace and prints the name in
// messages; without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SpiFixtureTest : public testing::TestWithParam<Case> {};

// Writes the case's file to a temporary folder, reads it through the loaded plug-ins and compares
// size, pixels and reported depth with what the case expects.
TEST_P(SpiFixtureTest, ReadsAsMade) {
  const Case& c = GetParam();
  testing_support::TempDir dir;
  const std::string path = dir.Write(std::string("picture") + c.extension, c.make());
  CSpiPluginList plugins;
  // An exact count, so a plug-in that was not built or does not load stops the test here instead
  // of showing up as a refused picture.
  ASSERT_EQ(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 5);
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height));
  const Pixels got = spi_test::FromDib(dib);
  const Pixels expected = c.expected();
  EXPECT_EQ(width, expected.width);
  EXPECT_EQ(height, expected.height);
  const int difference = spi_test::MaxDifference(got, expected);
  // A negative difference would pass the upper limit below, so it has to be ruled out separately.
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, c.tolerance) << spi_test::FirstDifference(got, expected, c.tolerance);

  // The depth handed back, as GetPictureInfo tells it.
  SpiPictureInfo info = {};
  int infos = 0;
  for (int i = 0; i < plugins.GetSize(); ++i) {
    // IsSupportedFile is asked first, so only a plug-in that claims the file fills in info.
    // Exactly one may do so; with two, the later answer would overwrite the earlier and the checks
    // below would be about either.
    if (plugins[i].IsSupportedFile(path.c_str()) && plugins[i].GetPictureInfo(path.c_str(), &info) == 0) ++infos;
  }
  EXPECT_EQ(infos, 1);
  EXPECT_EQ(info.width, expected.width);
  EXPECT_EQ(info.height, expected.height);
  EXPECT_EQ(info.colorDepth, c.depth);
}

// The pictures the plug-in builds from their samples, against a second decoder that
// shares neither its code nor libtiff's RGBA reader: ImageMagick reads the samples
// with its own code, turns the picture as its tag says, makes CMYK red, green and
// blue and then composites over white, in floating point. Within 1 of the plug-in
// (its rounding differs). Natively only: the Windows build's tests run under Wine.
//
// Two kinds ImageMagick 6.9.11 gets wrong are left to the formulas: grey with alpha in
// two planes (it takes the alpha plane for green) and min-is-white grey with alpha
// (it does not invert the grey; libtiff's RGBA reader does, as for 8 bits).
#ifndef _WIN32
const std::set<std::string> kImageMagickWrong = {"Tiff16BitMinIsWhiteWithUnassociatedAlpha",
                                                 "Tiff16BitGreyWithAlphaInPlanes"};

// Runs the sample and orientation cases through ImageMagick and through the plug-ins and compares
// the two, so a mistake shared by Reference or Stored and the plug-in can still be noticed.
TEST(SpiFixtureTest, SamplePicturesAsImageMagickDecodesThem) {
  // A missing convert fails the test instead of skipping it, so the second opinion cannot drop out
  // unseen.
  ASSERT_EQ(std::system("convert -version >/dev/null 2>&1"), 0) << "ImageMagick's convert (tools/setup.sh installs it)";
  CSpiPluginList plugins;
  ASSERT_EQ(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 5);
  testing_support::TempDir dir;
  // An ASSERT inside the lambda returns from the lambda alone, so the remaining cases still run.
  // Each call reuses the same two file names.
  auto check = [&](const SampleCase& c, int orientation) {
    SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
    const std::string path = dir.Write("picture.tif", MakeSampleTiff(c, orientation));
    const std::string ppm = (dir.path() / "picture.ppm").string();
    // convert applies its options in order: the picture is turned by its tag, converted to sRGB,
    // and only then laid over white, so that CMYK is blended as red, green and blue.
    const std::string command = "convert '" + path + "' -auto-orient -colorspace sRGB -background white " +
                                "-alpha remove -alpha off -depth 8 'ppm:" + ppm + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // This time the expected pixels come from ImageMagick's PPM, already without alpha, and not
    // from SampleReference.
    Pixels expected;
    ASSERT_TRUE(spi_test::ReadNetpbm(ppm, spi_test::Alpha::kNone, &expected));
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height));
    const Pixels got = spi_test::FromDib(dib);
    const int difference = spi_test::MaxDifference(got, expected);
    EXPECT_GE(difference, 0) << spi_test::FirstDifference(got, expected, 1);
    EXPECT_LE(difference, 1) << spi_test::FirstDifference(got, expected, 1);
  };
  for (const SampleCase& c : kSampleCases)
    if (!kImageMagickWrong.count(c.name)) check(c, ORIENTATION_TOPLEFT);
  // 4 layouts in 8 orientations make 32 comparisons, in addition to the upright ones above.
  for (const SampleCase& c : kOrientationCases)
    for (int orientation = 1; orientation <= 8; ++orientation) check(c, orientation);
}
#endif

// Makes one test of each case, named after it. googletest accepts only letters, digits and
// underscores in these names and wants them unique, so a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Pictures, SpiFixtureTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
