// Pictures at the extremes of size through the three readers: headers claiming
// impossible sizes are refused without allocating them (natively this program runs
// under an address-space or allocation limit, see CMakeLists.txt and below), real
// large pictures decode, and pictures one pixel wide or high decode everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/bmp_reader.h"
#include "image/dib_image.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Without the sanitizer's allocation limit, the address space of this process is
// limited to 1.5 GiB: an attempt to allocate one of the impossible pictures fails the
// test instead of quietly succeeding on a large machine.
[[maybe_unused]] const bool kLimited = testing_support::LimitAddressSpace(std::uint64_t{3} << 29);

// A BMP of width x height at `depth` bits with `pixels` as its rows, however many.
Bytes Bmp(std::int32_t width, std::int32_t height, int depth, const Bytes& pixels) {
  fixtures::BmpFixture f;
  f.width = width;
  f.height = height;
  f.bitCount = depth;
  f.rows = pixels;
  return fixtures::MakeBmp(f);
}

// The tiny fixture pictures, their headers claiming width x height.
Bytes JpegClaiming(int width, int height) {
  fixtures::JpegFixture f;
  f.samples = Bytes(3 * 3 * 2, 100);
  return fixtures::JpegClaiming(fixtures::MakeJpeg(f), width, height);
}

Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
  fixtures::PngFixture f;
  f.width = 1;
  f.height = 1;
  f.rows = {0, 1, 2, 3};
  return fixtures::PngClaiming(fixtures::MakePng(f), width, height);
}

enum class Reader { kBmp, kJpeg, kPng };

// Into a buffer of its own that `dib` takes over, as a buffer on screen is read.
BOOL Read(Reader reader, const std::string& path, CDibImage& dib, int& width, int& height) {
  return ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
    switch (reader) {
      case Reader::kBmp: return ReadBmpInto(path.c_str(), scratch, w, h, nullptr);
      case Reader::kJpeg: return ReadJpegInto(path.c_str(), scratch, w, h, nullptr);
      case Reader::kPng: return ReadPngInto(path.c_str(), scratch, w, h, nullptr);
    }
    return FALSE;
  });
}

TEST(BigPictures, ImpossibleSizesAreRefusedAndThePictureStays) {
  const struct {
    const char* name;
    Reader reader;
    Bytes file;
  } cases[] = {
      // 32768 x 21846 at 24 bits: 2^31 bytes of pixels.
      {"huge.bmp", Reader::kBmp, Bmp(32768, 21846, 24, Bytes(64, 0))},
      {"wide.bmp", Reader::kBmp, Bmp(1 << 30, 1, 32, Bytes(64, 0))},
      {"tall.bmp", Reader::kBmp, Bmp(1, -(1 << 30), 8, Bytes(64, 0))},
      {"huge.jpg", Reader::kJpeg, JpegClaiming(65500, 65500)},
      {"wide.jpg", Reader::kJpeg, JpegClaiming(65500, 1 << 15)},
      {"huge.png", Reader::kPng, PngClaiming(100000, 100000)},
      {"wide.png", Reader::kPng, PngClaiming(0x7FFFFFFF, 1)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.file);
    CDibImage dib;
    dib.Create(3, 2, 24);
    ASSERT_NE(dib.CreateSection(nullptr), nullptr);
    std::memset(dib.m_pBits, 0x6B, static_cast<std::size_t>(dib.m_nStride) * 2);
    const HBITMAP before = dib.m_hBitmap;
    int width = -1, height = -1;
    EXPECT_EQ(Read(c.reader, path, dib, width, height), FALSE) << c.name;
    EXPECT_EQ(width, -1) << c.name;
    EXPECT_EQ(height, -1) << c.name;
    EXPECT_EQ(dib.m_hBitmap, before) << c.name;
    ASSERT_EQ(dib.GetWidth(), 3) << c.name;
    ASSERT_EQ(dib.GetHeight(), 2) << c.name;
    for (int i = 0; i < dib.m_nStride * 2; ++i) ASSERT_EQ(dib.m_pBits[i], 0x6B) << c.name;
  }
}

// 12000 x 8000, one grey sample per pixel in the files: 288 MB of 24-bit picture.
TEST(BigPictures, ARealLargePictureDecodesThroughEveryReader) {
  constexpr int kW = 12000, kH = 8000;
  const auto sample = [](int x, int y) { return static_cast<std::uint8_t>((x / 100 + y / 100) * 8); };
  TempDir dir;
  std::string paths[3];
  {
    Bytes grey(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) grey[static_cast<std::size_t>(y) * kW + x] = sample(x, y);
    fixtures::JpegFixture j;
    j.width = kW;
    j.height = kH;
    j.kind = fixtures::JpegKind::kGray;
    j.samples = grey;
    paths[1] = dir.Write("large.jpg", fixtures::MakeJpeg(j));
    fixtures::PngFixture p;
    p.width = kW;
    p.height = kH;
    p.colorType = 0;
    p.rows = grey;
    paths[2] = dir.Write("large.png", fixtures::MakePng(p));
    // The BMP's rows bottom first (the width is a multiple of 4: no padding).
    Bytes bottomUp(grey.size());
    for (int y = 0; y < kH; ++y)
      std::memcpy(&bottomUp[static_cast<std::size_t>(kH - 1 - y) * kW], &grey[static_cast<std::size_t>(y) * kW], kW);
    paths[0] = dir.Write("large.bmp", Bmp(kW, kH, 8, bottomUp));
  }
  const Reader readers[] = {Reader::kBmp, Reader::kJpeg, Reader::kPng};
  for (int r = 0; r < 3; ++r) {
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_EQ(Read(readers[r], paths[r], dib, width, height), TRUE) << paths[r];
    EXPECT_EQ(width, kW);
    EXPECT_EQ(height, kH);
    // Corners and the middle; JPEG within a few steps. The BMP reader keeps the file's
    // 8-bit depth, whose grey table maps each index to its own value.
    const int tolerance = readers[r] == Reader::kJpeg ? 6 : 0;
    const int channels = dib.GetBitCount() / 8;
    for (const auto& [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}, {kW / 2 + 50, kH / 2 + 50}}) {
      const BYTE* px = dib.GetPixelAddress(x, y);
      for (int c = 0; c < channels; ++c) EXPECT_NEAR(px[c], sample(x, y), tolerance) << paths[r] << " " << x << "," << y;
    }
  }
}

// One pixel, one column, one row through every reader.
TEST(BigPictures, OnePixelRowsAndColumnsDecodeThroughEveryReader) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {1, 37}, {37, 1}};
  TempDir dir;
  for (const auto& s : sizes) {
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    const Bytes grey(n, 200);
    fixtures::JpegFixture j;
    j.width = s.width;
    j.height = s.height;
    j.kind = fixtures::JpegKind::kGray;
    j.samples = grey;
    fixtures::PngFixture p;
    p.width = s.width;
    p.height = s.height;
    p.colorType = 0;
    p.rows = grey;
    const std::size_t stride = static_cast<std::size_t>(DibStride(s.width, 24));
    const Bytes bmpRows(stride * s.height, 200);
    const std::string paths[3] = {dir.Write("p.bmp", Bmp(s.width, s.height, 24, bmpRows)),
                                  dir.Write("p.jpg", fixtures::MakeJpeg(j)),
                                  dir.Write("p.png", fixtures::MakePng(p))};
    const Reader readers[] = {Reader::kBmp, Reader::kJpeg, Reader::kPng};
    for (int r = 0; r < 3; ++r) {
      CDibImage dib;
      int width = 0, height = 0;
      ASSERT_EQ(Read(readers[r], paths[r], dib, width, height), TRUE) << paths[r] << " " << s.width << "x" << s.height;
      EXPECT_EQ(width, s.width);
      EXPECT_EQ(height, s.height);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(dib.GetPixelAddress(x, y)[c], 200, 3) << paths[r];
    }
  }
}

}  // namespace
