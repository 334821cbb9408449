/*
 * Builds small PNG files from fixtures, reads each through ReadPngInto and checks the bytes of the
 * resulting 24-bit picture. The tests go from layout (row order, channel order, padding) to
 * conversion of other sample formats, and end with files the reader must refuse. Each successful
 * read is an ASSERT, because the checks after it dereference the picture's memory.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "image/png_reader.h"
#include "tests/image/codec_fixtures.h"
#include "tests/image/refusal_table.h"
#include "tests/support/test_files.h"

namespace {

using fixtures::Bytes;
using fixtures::PngFixture;
using testing_support::TempDir;

// Takes the colour in red, green, blue order but compares it with memory in the reverse order, so
// callers can pass a fixture's samples as they stand.
void ExpectBgr(const BYTE* p, int red, int green, int blue) {
  EXPECT_EQ(p[0], blue);
  EXPECT_EQ(p[1], green);
  EXPECT_EQ(p[2], red);
}

TEST(PngReader, TruecolourPictureIsBottomUpBlueGreenRed) {
  TempDir dir;
  PngFixture fixture;
  fixture.rows = {200, 30, 40,  20, 180, 60,  50, 70, 220,
               240, 240, 20, 10, 10, 10,   128, 129, 130};
  const std::string path = dir.Write("six.png", fixtures::MakePng(fixture));
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPngInto(path.c_str(), dib, width, height, nullptr));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(dib.GetBitCount(), 24);
  // Three pixels take 9 bytes, and rows are padded to a multiple of four, hence 12.
  EXPECT_EQ(dib.m_nStride, 12);
  // The top-left pixel is the first pixel of the last row in memory.
  ExpectBgr(dib.m_pBits + 12, 200, 30, 40);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // Fixture rows are packed and run top-down, unlike the picture's: pixel (1, 1) is sample
      // triple 1 * 3 + 1 = 4, at byte 12.
      const std::uint8_t* rgb = &fixture.rows[(y * 3 + x) * 3];
      ExpectBgr(dib.GetPixelAddress(x, y), rgb[0], rgb[1], rgb[2]);
    }
}

TEST(PngReader, OnePixelRowOfFourBytesKeepsItsPadding) {
  TempDir dir;
  PngFixture fixture;
  fixture.width = 1;
  fixture.height = 1;
  fixture.rows = {1, 2, 3};
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPngInto(dir.Write("one.png", fixtures::MakePng(fixture)).c_str(), dib, width, height, nullptr));
  EXPECT_EQ(dib.m_nStride, 4);
  const BYTE expected[4] = {3, 2, 1, 0};
  // Comparing all four bytes also requires the padding byte to be zero, not just the pixel to be
  // right.
  EXPECT_EQ(0, std::memcmp(dib.m_pBits, expected, 4));
}

TEST(PngReader, OtherFormatsAreConvertedAndCompositedOverWhite) {
  struct Case {
    const char* name;
    PngFixture fixture;
    int red, green, blue;  // every pixel
  };
  // The pixel is given as file bytes, so a 16-bit sample takes two, high byte first, and a palette
  // pixel is an index. A colour key in trns also uses two bytes per channel.
  auto make = [](int bitDepth, int colorType, Bytes pixel, Bytes palette = {}, Bytes trns = {},
                 bool interlaced = false, double gamma = 0) {
    PngFixture s;
    s.width = 9;  // interlaced: every pass has pixels
    s.height = 9;
    s.bitDepth = bitDepth;
    s.colorType = colorType;
    s.interlaced = interlaced;
    s.gamma = gamma;
    s.palette = std::move(palette);
    s.transparency = std::move(trns);
    for (int i = 0; i < 81; ++i) s.rows.insert(s.rows.end(), pixel.begin(), pixel.end());
    return s;
  };
  // Worked example for the last case: 10 at alpha 128 over white gives (10 * 128 + 255 * 127) /
  // 255 = 132.
  const Case cases[] = {
      {"grey", make(8, PNG_COLOR_TYPE_GRAY, {77}), 77, 77, 77},
      {"16-bit grey", make(16, PNG_COLOR_TYPE_GRAY, {0x12, 0x12}), 0x12, 0x12, 0x12},
      {"16-bit colour", make(16, PNG_COLOR_TYPE_RGB, {0xC8, 0xC8, 0x1E, 0x1E, 0x28, 0x28}), 200, 30, 40},
      {"palette", make(8, PNG_COLOR_TYPE_PALETTE, {1}, {0, 0, 0, 10, 20, 30}), 10, 20, 30},
      {"transparent palette entry", make(8, PNG_COLOR_TYPE_PALETTE, {1}, {0, 0, 0, 10, 20, 30}, {255, 0}),
       255, 255, 255},
      // Composited on the stored values: 128/255 of black over white.
      {"half transparent red", make(8, PNG_COLOR_TYPE_RGBA, {255, 0, 0, 128}), 255, 127, 127},
      {"16-bit half transparent", make(16, PNG_COLOR_TYPE_RGBA, {0, 0, 0, 0, 0, 0, 0x80, 0}), 127, 127, 127},
      {"grey with alpha", make(8, PNG_COLOR_TYPE_GRAY_ALPHA, {0, 0}), 255, 255, 255},
      {"colour key", make(8, PNG_COLOR_TYPE_RGB, {5, 6, 7}, {}, {0, 5, 0, 6, 0, 7}), 255, 255, 255},
      {"interlaced", make(8, PNG_COLOR_TYPE_RGB, {9, 8, 7}, {}, {}, true), 9, 8, 7},
      // A declared gamma changes nothing: the samples are shown as stored.
      {"gamma 1.0", make(8, PNG_COLOR_TYPE_RGB, {10, 20, 200}, {}, {}, false, 1.0), 10, 20, 200},
      {"gamma 1.0, 16-bit grey", make(16, PNG_COLOR_TYPE_GRAY, {0x0A, 0x0A}, {}, {}, false, 1.0), 10, 10, 10},
      {"gamma 1.0, transparent", make(8, PNG_COLOR_TYPE_RGBA, {10, 10, 10, 128}, {}, {}, false, 1.0), 132, 132, 132},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPngInto(dir.Write("p.png", fixtures::MakePng(c.fixture)).c_str(), dib, width, height, nullptr));
    // Depth and width must hold before the loop, which reads three bytes at each of nine columns.
    ASSERT_EQ(dib.GetBitCount(), 24);
    ASSERT_EQ(width, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) ExpectBgr(dib.GetPixelAddress(x, y), c.red, c.green, c.blue);
  }
}

TEST(PngReader, RefusedFilesLeaveThePictureAsItWas) {
  PngFixture good;
  // 18 bytes fill the fixture's default 3 x 2 pixels of three samples.
  good.rows.assign(18, 50);
  const Bytes goodFile = fixtures::MakePng(good);
  Bytes badCrc = goodFile;
  // One flipped bit makes the stored checksum disagree while the header's own fields stay valid.
  badCrc[29] ^= 0x01;  // last byte of the IHDR chunk's CRC
  PngFixture cut;
  cut.width = 64;
  cut.height = 64;
  // The header still declares 64 rows, so the size alone gives no reason to refuse.
  cut.rowsWritten = 10;
  PngFixture huge;
  huge.width = 100000;
  // At 24 bits this needs 300,000 * 100,000 = 30,000,000,000 bytes, past any 32-bit size; writing
  // one row keeps the file itself small.
  huge.height = 100000;
  huge.rowsWritten = 1;
  // The missing and empty cases both carry no bytes; the false flag is what tells them apart.
  fixtures::ExpectRefusedKeepingThePicture(ReadPngInto, ".png", goodFile,
                                           {
                                               {"missing", {}, false},
                                               {"empty", {}},
                                               {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
                                               {"bad CRC", badCrc},
                                               {"cut short in its rows", fixtures::MakePng(cut)},
                                               {"too large for memory", fixtures::MakePng(huge)},
                                           });
}

}  // namespace
