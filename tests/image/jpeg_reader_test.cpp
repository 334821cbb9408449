#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "tests/image/codec_fixtures.h"
#include "tests/image/refusal_table.h"
#include "tests/support/test_files.h"

namespace {

using fixtures::Bytes;
using fixtures::JpegKind;
using fixtures::JpegFixture;
using testing_support::TempDir;

// Six distinct colours for a 3 x 2 picture, red, green, blue per pixel, top row first.
const Bytes kSixColours = {200, 30, 40,  20, 180, 60,  50, 70, 220,
                           240, 240, 20, 10, 10, 10,   128, 128, 128};

void ExpectNear(const BYTE* bgr, int red, int green, int blue, int tolerance) {
  EXPECT_NEAR(bgr[0], blue, tolerance);
  EXPECT_NEAR(bgr[1], green, tolerance);
  EXPECT_NEAR(bgr[2], red, tolerance);
}

TEST(JpegReader, ColourPictureIsBottomUpBlueGreenRed) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    TempDir dir;
    JpegFixture fixture;
    fixture.samples = kSixColours;
    fixture.progressive = progressive;
    const std::string path = dir.Write("six.jpg", fixtures::MakeJpeg(fixture));
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegInto(path.c_str(), dib, width, height, nullptr));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(dib.GetBitCount(), 24);
    EXPECT_EQ(dib.m_nStride, 12);
    // The top-left pixel is the first pixel of the last row in memory.
    ExpectNear(dib.m_pBits + 12, 200, 30, 40, 4);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const BYTE* expected = &kSixColours[(y * 3 + x) * 3];
        ExpectNear(dib.GetPixelAddress(x, y), expected[0], expected[1], expected[2], 4);
      }
  }
}

TEST(JpegReader, GreyAndFourComponentPicturesShowTheirColours) {
  struct Case {
    const char* name;
    JpegKind kind;
    Bytes samples;  // one pixel, repeated over 8 x 8
    int red, green, blue;
  };
  const Case cases[] = {
      {"grey", JpegKind::kGray, {77}, 77, 77, 77},
      {"Adobe CMYK", JpegKind::kAdobeCmyk, {200, 100, 50, 255}, 200, 100, 50},
      {"Adobe CMYK with black", JpegKind::kAdobeCmyk, {255, 255, 255, 128}, 128, 128, 128},
      {"Adobe YCCK", JpegKind::kAdobeYcck, {200, 100, 50, 255}, 200, 100, 50},
      {"Adobe YCCK with black", JpegKind::kAdobeYcck, {255, 128, 255, 128}, 128, 64, 128},
      {"plain CMYK", JpegKind::kPlainCmyk, {55, 155, 205, 0}, 200, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    JpegFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.kind = c.kind;
    for (int i = 0; i < 64; ++i) fixture.samples.insert(fixture.samples.end(), c.samples.begin(), c.samples.end());
    const std::string path = dir.Write("pixel.jpg", fixtures::MakeJpeg(fixture));
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadJpegInto(path.c_str(), dib, width, height, nullptr));
    ASSERT_EQ(dib.GetBitCount(), 24);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ExpectNear(dib.GetPixelAddress(x, y), c.red, c.green, c.blue, 2);
    if (c.kind == JpegKind::kGray) {
      const BYTE* p = dib.GetPixelAddress(4, 4);
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
    }
  }
}

TEST(JpegReader, FileCutShortInItsDataIsReadWithWhatLibjpegFills) {
  TempDir dir;
  JpegFixture fixture;
  fixture.width = 64;
  fixture.height = 64;
  // Noise, so that the entropy data is most of the file.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 64 * 64 * 3; ++i) {
    seed = seed * 1103515245 + 12345;
    fixture.samples.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  Bytes file = fixtures::MakeJpeg(fixture);
  file.resize(file.size() * 2 / 3);
  const std::string path = dir.Write("cut.jpg", file);
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegInto(path.c_str(), dib, width, height, nullptr));
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 64);
  const BYTE* topLeft = &fixture.samples[0];
  ExpectNear(dib.GetPixelAddress(0, 0), topLeft[0], topLeft[1], topLeft[2], 4);
}

// A 65500 x 65500 header: its rows would need over 12 GB.
Bytes HugeJpeg() {
  JpegFixture fixture;
  fixture.width = 8;
  fixture.height = 8;
  fixture.samples.assign(8 * 8 * 3, 100);
  Bytes file = fixtures::MakeJpeg(fixture);
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      file[i + 5] = 0xFF;
      file[i + 6] = 0xDC;
      file[i + 7] = 0xFF;
      file[i + 8] = 0xDC;
      break;
    }
  }
  return file;
}

// The file's start-of-image marker, an APP1 segment whose length field says `length`
// but which holds `present` zero bytes, then the rest of `jpeg`.
Bytes MarkerSegmentAfterStart(const Bytes& jpeg, unsigned length, std::size_t present, bool rest = false) {
  Bytes file(jpeg.begin(), jpeg.begin() + 2);
  file.insert(file.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  file.insert(file.end(), present, 0);
  if (rest) file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
  return file;
}

// A segment longer than what the reader holds at once is skipped, the picture after it
// read as without it.
TEST(JpegReader, ALongMarkerSegmentIsSkipped) {
  TempDir dir;
  JpegFixture fixture;
  fixture.samples = kSixColours;
  const Bytes good = fixtures::MakeJpeg(fixture);
  CDibImage plain, padded;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegInto(dir.Write("plain.jpg", good).c_str(), plain, width, height, nullptr));
  ASSERT_TRUE(ReadJpegInto(dir.Write("padded.jpg", MarkerSegmentAfterStart(good, 0xFFFF, 0xFFFD, true)).c_str(),
                       padded, width, height, nullptr));
  ASSERT_EQ(padded.GetWidth(), 3);
  ASSERT_EQ(padded.GetHeight(), 2);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(0, std::memcmp(plain.GetPixelAddress(0, y), padded.GetPixelAddress(0, y), 9)) << "row " << y;
  }
}

TEST(JpegReader, RefusedFilesLeaveThePictureAsItWas) {
  JpegFixture fixture;
  fixture.samples = kSixColours;
  const Bytes good = fixtures::MakeJpeg(fixture);
  fixtures::ExpectRefusedKeepingThePicture(ReadJpegInto, ".jpg", good,
                                           {
                                               {"missing", {}, false},
                                               {"empty", {}},
                                               {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
                                               {"header only", Bytes(good.begin(), good.begin() + 20)},
                                               {"too large for memory", HugeJpeg()},
                                               {"marker segment longer than the file",
                                                MarkerSegmentAfterStart(good, 0xFFFF, 100)},
                                           });
}

// libjpeg-turbo's own test images: baseline and arithmetic-coded ones decode, the
// 12-bit one is refused cleanly by this 8-bit build.
TEST(JpegReader, LibjpegTurboTestImages) {
  std::filesystem::path folder = MILARO_JPEG_TESTIMAGES;
#ifdef _WIN32
  std::string unixPath = folder.string();
  if (!unixPath.empty() && unixPath[0] == '/') {
    for (char& ch : unixPath)
      if (ch == '/') ch = '\\';
    folder = "Z:" + unixPath;
  }
#endif
  if (folder.empty() || !std::filesystem::is_directory(folder))
    GTEST_SKIP() << "libjpeg-turbo's test images are absent (tools/setup.sh unpacks them)";
  struct Case {
    const char* name;
    BOOL decodes;
  };
  for (const Case& c : {Case{"testorig.jpg", TRUE}, Case{"testimgint.jpg", TRUE},
                        Case{"testimgari.jpg", TRUE}, Case{"testorig12.jpg", FALSE}}) {
    SCOPED_TRACE(c.name);
    CDibImage dib;
    int width = 0, height = 0;
    EXPECT_EQ(ReadJpegInto((folder / c.name).string().c_str(), dib, width, height, nullptr), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(width, 227);
      EXPECT_EQ(height, 149);
      EXPECT_EQ(dib.GetWidth(), 227);
    }
  }

  // testorig.ppm is the picture testorig.jpg was compressed from: the decoded
  // colours stay close to it (swapped channels or misplaced rows would not).
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegInto((folder / "testorig.jpg").string().c_str(), dib, width, height, nullptr));
  const Bytes ppm = testing_support::ReadAll(folder / "testorig.ppm");
  const std::string head = "P6\n227 149\n255\n";
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(head.size())), head);
  ASSERT_EQ(ppm.size(), head.size() + 227 * 149 * 3);
  double difference = 0;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* rgb = &ppm[head.size() + (static_cast<std::size_t>(y) * 227 + x) * 3];
      for (int c = 0; c < 3; ++c) difference += std::abs(row[3 * x + c] - rgb[2 - c]);
    }
  }
  EXPECT_LT(difference / (227.0 * 149 * 3), 1.0);
}
// A raised cancel stops a decode into a buffer (a progressive file while libjpeg reads
// it whole, a baseline one between rows, a PNG between rows); without one the same
// files decode into the same buffer, its memory kept.
TEST(JpegReader, DecodeIntoABufferStopsWhenCancelled) {
  TempDir dir;
  struct Case {
    const char* name;
    bool progressive;
  } cases[] = {{"baseline.jpg", false}, {"progressive.jpg", true}, {"picture.png", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    if (std::string(c.name).ends_with(".png")) {
      fixtures::PngFixture png;
      png.width = 64;
      png.height = 48;
      png.rows = Bytes(64 * 48 * 3, 90);
      fixtures::WriteFile(path, fixtures::MakePng(png));
    } else {
      JpegFixture jpeg;
      jpeg.width = 64;
      jpeg.height = 48;
      jpeg.progressive = c.progressive;
      jpeg.samples = Bytes(64 * 48 * 3, 90);
      fixtures::WriteFile(path, fixtures::MakeJpeg(jpeg));
    }
    auto read = std::string(c.name).ends_with(".png") ? ReadPngInto : ReadJpegInto;
    CDibImage target;
    int width = 0, height = 0;
    const std::atomic<bool> raised{true}, lowered{false};
    EXPECT_FALSE(read(path.c_str(), target, width, height, &raised));
    EXPECT_EQ(width, 0);
    ASSERT_TRUE(read(path.c_str(), target, width, height, &lowered));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    BYTE* const bits = target.m_pBits;
    ASSERT_TRUE(read(path.c_str(), target, width, height, nullptr));
    EXPECT_EQ(target.m_pBits, bits);
    EXPECT_NEAR(target.GetPixelAddress(10, 10)[0], 90, 3);
  }
}

}  // namespace
