#include <gtest/gtest.h>

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "image/bmp_reader.h"
#include "image/dib_image.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using fixtures::BmpFixture;
using fixtures::MakeBmp;
using testing_support::TempDir;

// A buffer holding a known 1x1 picture, to see that refused files change nothing.
void LoadKnownPicture(const TempDir& dir, CDibImage& dib) {
  BmpFixture f;
  f.width = 1;
  f.height = 1;
  ASSERT_TRUE(dib.ReadBmp(dir.Write("known.bmp", MakeBmp(f)).c_str()));
}

TEST(BmpReader, ReadsEachAcceptedDepthKeepingIt) {
  TempDir dir;
  for (int bitCount : {1, 4, 8, 16, 24}) {
    BmpFixture f;
    f.width = 5;
    f.height = 3;
    f.bitCount = bitCount;
    CDibImage dib;
    const auto path = dir.Write("d.bmp", MakeBmp(f));
    ASSERT_TRUE(dib.ReadBmp(path.c_str())) << bitCount;
    EXPECT_EQ(dib.m_nBitCount, bitCount);
    EXPECT_EQ(dib.GetBitCount(), bitCount);
    EXPECT_EQ(dib.GetWidth(), 5);
    EXPECT_EQ(dib.GetHeight(), 3);
    const int stride = static_cast<int>(f.Stride());
    EXPECT_EQ(dib.m_nStride, stride);
    EXPECT_EQ(dib.m_pHeader->biSizeImage, static_cast<DWORD>(stride * 3));
    for (int i = 0; i < stride * 3; ++i) ASSERT_EQ(dib.m_pBits[i], BmpFixture::PixelByte(i)) << i;
    if (bitCount <= 8) {
      EXPECT_EQ(dib.m_pInfo->bmiColors[1].rgbBlue, 6);  // entry 1 is 0x00020406
      EXPECT_EQ(dib.m_pInfo->bmiColors[1].rgbGreen, 4);
      EXPECT_EQ(dib.m_pInfo->bmiColors[1].rgbRed, 2);
    }
  }
}

TEST(BmpReader, TopRowOfBottomUpFileIsLastInMemory) {
  TempDir dir;
  BmpFixture f;  // 3 x 2, 24 bits, stride 12
  CDibImage dib;
  ASSERT_TRUE(dib.ReadBmp(dir.Write("a.bmp", MakeBmp(f)).c_str()));
  EXPECT_EQ(dib.GetPixelAddress(0, 0), dib.m_pBits + 12);
  EXPECT_EQ(dib.GetPixelAddress(0, 0)[0], BmpFixture::PixelByte(12));
}

TEST(BmpReader, TopDownFileShowsTheRightWayUp) {
  TempDir dir;
  BmpFixture f;
  f.height = -2;
  CDibImage dib;
  ASSERT_TRUE(dib.ReadBmp(dir.Write("td.bmp", MakeBmp(f)).c_str()));
  EXPECT_EQ(dib.GetHeight(), 2);
  EXPECT_EQ(dib.GetPixelAddress(0, 0), dib.m_pBits);  // first row in the file is the top
  EXPECT_EQ(dib.GetPixelAddress(2, 1)[0], BmpFixture::PixelByte(12 + 6));
}

TEST(BmpReader, ShortColourTableUsesClrUsed) {
  TempDir dir;
  BmpFixture f;
  f.bitCount = 8;
  f.clrUsed = 16;
  CDibImage dib;
  ASSERT_TRUE(dib.ReadBmp(dir.Write("c16.bmp", MakeBmp(f)).c_str()));
  EXPECT_EQ(dib.GetColorCount(), 16);
  EXPECT_EQ(dib.m_pBits[0], BmpFixture::PixelByte(0));  // rows right after 64 table bytes
}

TEST(BmpReader, RowsStartAtOffBitsWhenItPointsPastTheTable) {
  TempDir dir;
  BmpFixture gap;
  gap.gap = 10;  // offBits = 64, past the (empty) table
  CDibImage dib;
  ASSERT_TRUE(dib.ReadBmp(dir.Write("gap.bmp", MakeBmp(gap)).c_str()));
  EXPECT_EQ(dib.m_pBits[0], BmpFixture::PixelByte(0));

  // An offBits inside the headers or past the end of the file is not believed.
  for (std::uint32_t off : {10u, 100000u}) {
    BmpFixture bad;
    bad.offBits = off;
    ASSERT_TRUE(dib.ReadBmp(dir.Write("off.bmp", MakeBmp(bad)).c_str())) << off;
    EXPECT_EQ(dib.m_pBits[0], BmpFixture::PixelByte(0)) << off;
  }
}

TEST(BmpReader, SizeImageDecidesHowMuchIsRead) {
  TempDir dir;
  CDibImage dib;
  BmpFixture exact;
  exact.sizeImage = 24;
  EXPECT_TRUE(dib.ReadBmp(dir.Write("s.bmp", MakeBmp(exact)).c_str()));
  BmpFixture larger;  // more than the section holds: only the section is read
  larger.sizeImage = 4000;
  EXPECT_TRUE(dib.ReadBmp(dir.Write("l.bmp", MakeBmp(larger)).c_str()));
  EXPECT_EQ(dib.m_pHeader->biSizeImage, 24u);
  BmpFixture smaller;  // fewer bytes than the rows: those are read, the rest stays 0
  smaller.sizeImage = 20;
  EXPECT_TRUE(dib.ReadBmp(dir.Write("m.bmp", MakeBmp(smaller)).c_str()));
  EXPECT_EQ(dib.m_pBits[19], BmpFixture::PixelByte(19));
  EXPECT_EQ(dib.m_pBits[20], 0);
}

TEST(BmpReader, RefusedFilesLeaveTheBufferAsItWas) {
  TempDir dir;
  struct Case {
    const char* name;
    BmpFixture fixture;
  };
  auto with = [](auto change) {
    BmpFixture f;
    f.width = 40;
    f.height = 30;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"type BA", with([](BmpFixture& f) { f.type = 0x4142; })},
      {"v4 header", with([](BmpFixture& f) { f.headerSize = 108; })},
      {"v5 header", with([](BmpFixture& f) { f.headerSize = 124; })},
      {"os2 header", with([](BmpFixture& f) { f.headerSize = 12; })},
      {"planes 2", with([](BmpFixture& f) { f.planes = 2; })},
      {"rle8", with([](BmpFixture& f) { f.bitCount = 8; f.compression = 1; })},
      {"rle4", with([](BmpFixture& f) { f.bitCount = 4; f.compression = 2; })},
      {"bitfields", with([](BmpFixture& f) { f.bitCount = 16; f.compression = 3; })},
      {"32 bits", with([](BmpFixture& f) { f.bitCount = 32; })},
      {"2 bits", with([](BmpFixture& f) { f.bitCount = 2; })},
      {"zero width", with([](BmpFixture& f) { f.width = 0; })},
      {"negative width", with([](BmpFixture& f) { f.width = -4; })},
      {"zero height", with([](BmpFixture& f) { f.height = 0; })},
      {"clrUsed 257", with([](BmpFixture& f) { f.bitCount = 8; f.clrUsed = 257; f.tableEntries = 0; })},
      {"short table", with([](BmpFixture& f) { f.bitCount = 8; f.tableEntries = 10; f.sizeImage = 1; })},
      {"one byte short", with([](BmpFixture& f) { f.bytesCut = 1; })},
      {"huge", with([](BmpFixture& f) { f.width = 0x40000000; f.height = 0x40000000; f.sizeImage = 16; })},
      {"2^31 bytes", with([](BmpFixture& f) { f.width = 0x10000; f.height = 0x8000; f.sizeImage = 16; })},
  };
  for (const auto& c : cases) {
    CDibImage dib;
    LoadKnownPicture(dir, dib);
    const HBITMAP before = dib.m_hBitmap;
    const BITMAPINFOHEADER header = *dib.m_pHeader;
    EXPECT_FALSE(dib.ReadBmp(dir.Write("bad.bmp", MakeBmp(c.fixture)).c_str())) << c.name;
    EXPECT_EQ(dib.m_hBitmap, before) << c.name;
    EXPECT_EQ(std::memcmp(&header, dib.m_pHeader, sizeof header), 0) << c.name;
    EXPECT_EQ(dib.m_nBitCount, 24) << c.name;
    EXPECT_EQ(dib.m_nStride, 4) << c.name;
    EXPECT_EQ(dib.GetWidth(), 1) << c.name;
  }
}

TEST(BmpReader, MissingShortAndEmptyFilesAreRefused) {
  TempDir dir;
  CDibImage dib;
  EXPECT_FALSE(dib.ReadBmp((dir.path() / "none.bmp").string().c_str()));
  EXPECT_FALSE(dib.ReadBmp(dir.Write("empty.bmp", {}).c_str()));
  EXPECT_FALSE(dib.ReadBmp(dir.Write("bm.bmp", {'B', 'M', 0, 0}).c_str()));
  EXPECT_FALSE(dib.ReadBmp(dir.path().string().c_str()));
  EXPECT_FALSE(dib.ReadBmp(nullptr));
  EXPECT_EQ(dib.m_hBitmap, nullptr);
}

// A raised cancel refuses the file and leaves the picture as it was; a lowered one
// reads it as ReadBmp does, a megabyte at a time.
TEST(BmpReader, CancelledReadLeavesThePicture) {
  TempDir dir;
  BmpFixture big;
  big.width = 700;
  big.height = 600;  // more than a megabyte of rows
  const std::string path = dir.Write("big.bmp", MakeBmp(big));
  CDibImage dib;
  int width = -1, height = -1;
  const std::atomic<bool> raised{true}, lowered{false};
  EXPECT_FALSE(ReadBmpInto(path.c_str(), dib, width, height, &raised));
  EXPECT_EQ(dib.m_hBitmap, nullptr);
  EXPECT_EQ(width, -1);
  ASSERT_TRUE(ReadBmpInto(path.c_str(), dib, width, height, &lowered));
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 600);
  CDibImage plain;
  ASSERT_TRUE(plain.ReadBmp(path.c_str()));
  const std::size_t bytes = static_cast<std::size_t>(plain.m_nStride) * 600;
  EXPECT_EQ(std::memcmp(dib.m_pBits, plain.m_pBits, bytes), 0);
  EXPECT_EQ(dib.m_pBits[bytes - 1], BmpFixture::PixelByte(bytes - 1));
}

// Read into a spare that holds a picture, as the viewer reads: a 16- or 24-bit picture
// takes the spare's own memory when it is large enough (none is taken fresh), and every
// byte of the new picture is the file's, also where the file holds fewer bytes than the
// rows and the memory held the picture before.
TEST(BmpReader, ReadIntoTheSpareReusesItsMemory) {
  TempDir dir;
  BmpFixture large;
  large.width = 40;
  large.height = 30;
  BmpFixture small;  // 3 x 2, the last 4 of its 24 bytes not in the file
  small.sizeImage = 20;
  BmpFixture shallow = large;
  shallow.bitCount = 16;
  CDibImage spare;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadBmpInto(dir.Write("large.bmp", MakeBmp(large)).c_str(), spare, width, height, nullptr));
  std::memset(spare.m_pBits, 0xEE, static_cast<std::size_t>(spare.m_nStride) * 30);
  const BYTE* memory = spare.m_pBits;
  const std::int64_t bytes = spare.MemoryBytes();

  ASSERT_TRUE(ReadBmpInto(dir.Write("small.bmp", MakeBmp(small)).c_str(), spare, width, height, nullptr));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(spare.m_pBits, memory);
  EXPECT_EQ(spare.MemoryBytes(), bytes);
  EXPECT_EQ(spare.m_pHeader->biSizeImage, 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(spare.m_pBits[i], BmpFixture::PixelByte(i)) << i;
  for (int i = 20; i < 24; ++i) EXPECT_EQ(spare.m_pBits[i], 0) << i;

  ASSERT_TRUE(ReadBmpInto(dir.Write("shallow.bmp", MakeBmp(shallow)).c_str(), spare, width, height, nullptr));
  EXPECT_EQ(spare.m_pBits, memory);
  EXPECT_EQ(spare.MemoryBytes(), bytes);
  EXPECT_EQ(spare.m_nBitCount, 16);
  EXPECT_EQ(spare.m_nStride, static_cast<int>(shallow.Stride()));
  const std::size_t rows = shallow.Stride() * 30;
  for (std::size_t i = 0; i < rows; ++i) ASSERT_EQ(spare.m_pBits[i], BmpFixture::PixelByte(i)) << i;
}

// A picture with a colour table gets a section made with its table, also when the
// spare held one of the same geometry with another table.
TEST(BmpReader, ReadIntoTheSpareTakesEachColourTable) {
  TempDir dir;
  BmpFixture first;
  first.bitCount = 8;
  first.clrUsed = 2;
  BmpFixture second = first;
  second.clrUsed = 3;
  CDibImage spare;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadBmpInto(dir.Write("first.bmp", MakeBmp(first)).c_str(), spare, width, height, nullptr));
  ASSERT_TRUE(ReadBmpInto(dir.Write("second.bmp", MakeBmp(second)).c_str(), spare, width, height, nullptr));
  EXPECT_EQ(spare.m_pHeader->biClrUsed, 3u);
  EXPECT_EQ(spare.m_pInfo->bmiColors[2].rgbRed, 3);  // entry 2 is 0x00030609
  EXPECT_EQ(spare.GetPixelAddress(0, 1)[0], BmpFixture::PixelByte(0));
#ifdef _WIN32
  // What GDI copies out of the memory DC (the clipboard's copy) goes by the section's table.
  RGBQUAD table[3] = {};
  EXPECT_EQ(GetDIBColorTable(spare.m_hMemDC, 0, 3, table), 3u);
  EXPECT_EQ(table[2].rgbRed, 3);
#endif
}

}  // namespace
