#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "image/jpeg_reader.h"
#include "image/orientation.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using fixtures::Bytes;
using testing_support::TempDir;

// A little-endian block built entry by entry, for the damaged cases.
struct Block {
  Block() {
    static const std::uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    bytes.assign(std::begin(header), std::end(header));
  }
  Bytes bytes;
  Block& u16(std::uint32_t v) {
    testing_support::Put16(bytes, v);
    return *this;
  }
  Block& u32(std::uint32_t v) {
    testing_support::Put32(bytes, v);
    return *this;
  }
  // One IFD entry.
  Block& entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    return u16(tag).u16(type).u32(count).u32(value);
  }
};

int Parse(const Bytes& b) { return ParseExifOrientation(b.data(), b.size()); }

TEST(ExifOrientation, ReadsTheTagOfIfd0InBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::string(bigEndian ? "MM " : "II ") + std::to_string(value));
      EXPECT_EQ(Parse(fixtures::ExifOrientationBlock(value, bigEndian)), value);
    }
  }
  // Among other entries, after them.
  Block b;
  b.u32(8).u16(3).entry(0x010F, 2, 4, 0).entry(0x0110, 2, 4, 0).entry(0x0112, 3, 1, 6).u32(0);
  EXPECT_EQ(Parse(b.bytes), 6);
}

TEST(ExifOrientation, HostileAndDamagedBlocksGiveNone) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Bytes good = fixtures::ExifOrientationBlock(6);
  Bytes badMagic = good;
  badMagic[8] = 43;
  Bytes badOrder = good;
  badOrder[6] = 'I';
  badOrder[7] = 'M';
  Bytes noId = good;
  noId[4] = 'x';
  const Case cases[] = {
      {"value 0", fixtures::ExifOrientationBlock(0)},
      {"value 9", fixtures::ExifOrientationBlock(9)},
      {"value 0xFFFF", fixtures::ExifOrientationBlock(0xFFFF, true)},
      {"no Exif identifier", noId},
      {"TIFF magic not 42", badMagic},
      {"mixed byte order mark", badOrder},
      {"IFD0 past the end", Block().u32(0x1000).bytes},
      {"IFD0 at the last byte", Block().u32(8).bytes},
      {"IFD0 offset near 2^32", Block().u32(0xFFFFFFF8).u16(1).entry(0x0112, 3, 1, 6).bytes},
      {"IFD0 inside the header", Block().u32(2).u16(1).entry(0x0112, 3, 1, 6).bytes},
      {"entry count past the end", Block().u32(8).u16(0xFFFF).entry(0x0112, 3, 1, 6).bytes},
      {"table cut in its last entry", [] {
         Bytes b = Block().u32(8).u16(2).entry(0x0112, 3, 1, 6).entry(0x0110, 2, 4, 0).bytes;
         b.resize(b.size() - 3);
         return b;
       }()},
      {"type LONG", Block().u32(8).u16(1).entry(0x0112, 4, 1, 6).bytes},
      {"count 2", Block().u32(8).u16(1).entry(0x0112, 3, 2, 6).bytes},
      {"count overflowing", Block().u32(8).u16(1).entry(0x0112, 3, 0xFFFFFFFF, 6).bytes},
      // IFD0 without the tag, pointing at an IFD1 that has it: IFD1 is never read.
      {"tag in IFD1 only", Block().u32(8).u16(1).entry(0x010F, 2, 4, 0).u32(26).u16(1).entry(0x0112, 3, 1, 6).u32(0).bytes},
      // IFD0 names itself as the next IFD, and IFD1 names IFD0: no loop is followed.
      {"IFD pointing at itself", Block().u32(8).u16(1).entry(0x010F, 2, 4, 0).u32(8).bytes},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.bytes), 0);
  }
  EXPECT_EQ(ParseExifOrientation(nullptr, 100), 0);
  // Every shorter prefix of a good block is a damaged block, and its reads stay inside
  // it (AddressSanitizer sees each prefix in a block of its own size).
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    const int got = Parse(prefix);
    // The tag's value is in full once the entry is; only the missing next-IFD pointer
    // may be cut off.
    if (n >= good.size() - 4) {
      EXPECT_EQ(got, 6) << n;
    } else {
      EXPECT_EQ(got, 0) << n;
    }
  }
}

// A 24-bit picture whose every pixel names its own place.
void FillNamed(CDibImage& dib, int width, int height) {
  dib.Create(width, height, 24);
  ASSERT_TRUE(dib.CreateSection(nullptr));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      BYTE* p = dib.GetPixelAddress(x, y);
      p[0] = static_cast<BYTE>(x);
      p[1] = static_cast<BYTE>(y);
      p[2] = static_cast<BYTE>(x * 7 + y * 13);
    }
}

// Where pixel (x, y) of a width x height picture is shown, for each orientation,
// written out case by case as the Exif standard describes them.
void Shown(int orientation, int x, int y, int width, int height, int* sx, int* sy) {
  switch (orientation) {
    case 2: *sx = width - 1 - x; *sy = y; break;                // mirrored left to right
    case 3: *sx = width - 1 - x; *sy = height - 1 - y; break;   // half a turn
    case 4: *sx = x; *sy = height - 1 - y; break;               // mirrored top to bottom
    case 5: *sx = y; *sy = x; break;                            // main diagonal
    case 6: *sx = height - 1 - y; *sy = x; break;               // a quarter clockwise
    case 7: *sx = height - 1 - y; *sy = width - 1 - x; break;   // other diagonal
    case 8: *sx = y; *sy = width - 1 - x; break;                // a quarter anticlockwise
    default: *sx = x; *sy = y; break;
  }
}

TEST(TurnPicture, PutsEveryPixelWhereItsOrientationShowsIt) {
  // Sizes that are not multiples of the blocks, over more than one strip, and a row
  // and a column.
  const int sizes[][2] = {{37, 23}, {130, 70}, {1, 90}, {90, 1}, {17, 65}};
  for (const auto& size : sizes) {
    const int width = size[0], height = size[1];
    CDibImage source;
    FillNamed(source, width, height);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " orientation " +
                   std::to_string(orientation));
      CDibImage target;
      ASSERT_TRUE(TurnPicture(source, target, orientation));
      const bool swap = orientation >= 5;
      ASSERT_EQ(target.GetWidth(), swap ? height : width);
      ASSERT_EQ(target.GetHeight(), swap ? width : height);
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int sx, sy;
          Shown(orientation, x, y, width, height, &sx, &sy);
          if (std::memcmp(target.GetPixelAddress(sx, sy), source.GetPixelAddress(x, y), 3) != 0) ++wrong;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(TurnPicture, RefusesOtherDepths) {
  CDibImage source, target;
  source.Create(4, 4, 8);
  ASSERT_TRUE(source.CreateSection(nullptr));
  EXPECT_FALSE(TurnPicture(source, target, 6));
  CDibImage empty;
  EXPECT_FALSE(TurnPicture(empty, target, 6));
}

// A JPEG picture of width x height with distinct, smooth samples.
Bytes MakePhoto(int width, int height) {
  fixtures::JpegFixture f;
  f.width = width;
  f.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      f.samples.push_back(static_cast<std::uint8_t>(x * 255 / width));
      f.samples.push_back(static_cast<std::uint8_t>(y * 255 / height));
      f.samples.push_back(static_cast<std::uint8_t>(128 + (x < width / 3 ? 100 : 0) - (y < height / 4 ? 100 : 0)));
    }
  return fixtures::MakeJpeg(f);
}

TEST(JpegOrientation, TheReaderTurnsByTheTagOnlyWhenAsked) {
  // Taller than a strip, and wider than a strip's byte budget allows 64 rows of.
  const int sizes[][2] = {{40, 150}, {12000, 50}};
  for (const auto& size : sizes) {
    TempDir dir;
    const Bytes plain = MakePhoto(size[0], size[1]);
    CDibImage upright;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegInto(dir.Write("plain.jpg", plain).c_str(), upright, width, height, nullptr));
    for (bool bigEndian : {false, true}) {
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(std::to_string(size[0]) + " wide, orientation " + std::to_string(orientation) +
                     (bigEndian ? " MM" : " II"));
        const std::string path =
            dir.Write("tagged.jpg", fixtures::InsertApp1(plain, fixtures::ExifOrientationBlock(orientation, bigEndian)));
        CDibImage expected;
        ASSERT_TRUE(TurnPicture(upright, expected, orientation));
        CDibImage turned;
        ASSERT_TRUE(ReadJpegOrientedInto(path.c_str(), turned, width, height, nullptr, true));
        EXPECT_EQ(width, expected.GetWidth());
        EXPECT_EQ(height, expected.GetHeight());
        EXPECT_TRUE(fixtures::SamePixels(turned, expected));
        // Without the setting the tag changes nothing.
        CDibImage untouched;
        ASSERT_TRUE(ReadJpegOrientedInto(path.c_str(), untouched, width, height, nullptr, false));
        EXPECT_EQ(width, size[0]);
        EXPECT_TRUE(fixtures::SamePixels(untouched, upright));
        // Into a reused buffer, as the decode-ahead reads.
        ASSERT_TRUE(ReadJpegOrientedInto(path.c_str(), untouched, width, height, nullptr, true));
        EXPECT_TRUE(fixtures::SamePixels(untouched, expected));
      }
    }
  }
}

TEST(JpegOrientation, DamagedOrMisplacedTagsChangeNothing) {
  TempDir dir;
  const Bytes plain = MakePhoto(24, 16);
  CDibImage upright;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegInto(dir.Write("plain.jpg", plain).c_str(), upright, width, height, nullptr));
  Bytes cut = fixtures::ExifOrientationBlock(6);
  cut.resize(16);
  Bytes notExif = fixtures::ExifOrientationBlock(6);
  notExif[0] = 'X';
  const Bytes cases[] = {
      fixtures::ExifOrientationBlock(9),
      fixtures::ExifOrientationBlock(0),
      cut,
      notExif,
      Block().u32(8).u16(1).entry(0x010F, 2, 4, 0).u32(26).u16(1).entry(0x0112, 3, 1, 6).u32(0).bytes,
      Bytes{'E', 'x', 'i', 'f'},
  };
  for (const Bytes& block : cases) {
    const std::string path = dir.Write("tagged.jpg", fixtures::InsertApp1(plain, block));
    CDibImage dib;
    ASSERT_TRUE(ReadJpegOrientedInto(path.c_str(), dib, width, height, nullptr, true));
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 16);
    EXPECT_TRUE(fixtures::SamePixels(dib, upright));
  }
  // Only the first Exif block counts: orientation 1, then a 6 that is not read.
  const Bytes twice = fixtures::InsertApp1(fixtures::InsertApp1(plain, fixtures::ExifOrientationBlock(6)),
                                           fixtures::ExifOrientationBlock(1));
  CDibImage dib;
  ASSERT_TRUE(ReadJpegOrientedInto(dir.Write("twice.jpg", twice).c_str(), dib, width, height, nullptr, true));
  EXPECT_EQ(width, 24);
}

}  // namespace
