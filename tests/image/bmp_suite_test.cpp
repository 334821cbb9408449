// The BMP suite: no file crashes the reader or makes it read out of bounds, and the
// good files at the accepted depths show the right pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "image/dib_image.h"
#include "tests/support/test_files.h"

namespace {

// The picture drawn one to one into a 24-bit buffer, which turns any depth and
// colour table into blue, green, red.
std::vector<BYTE> Drawn(CDibImage& dib) {
  CDibImage canvas;
  canvas.Create(dib.GetWidth(), dib.GetHeight(), 24);
  if (!canvas.CreateSection(nullptr)) return {};
  dib.Draw(canvas.m_hMemDC);
  std::vector<BYTE> pixels;
  for (int y = 0; y < canvas.GetHeight(); ++y) {
    const BYTE* row = canvas.GetPixelAddress(0, y);
    pixels.insert(pixels.end(), row, row + canvas.GetWidth() * 3);
  }
  return pixels;
}

using RowEnd = std::pair<BYTE, BYTE>;

// The first and last byte of every row, through GetPixelAddress, in ascending order.
std::vector<RowEnd> RowEnds(CDibImage& dib) {
  std::vector<RowEnd> ends;
  for (int y = 0; y < dib.GetHeight(); ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    ends.emplace_back(row[0], row[dib.m_nStride - 1]);
  }
  std::sort(ends.begin(), ends.end());
  return ends;
}

// The same for the section read as one block of stride-sized rows, whatever their order.
std::vector<RowEnd> SectionRowEnds(const CDibImage& dib) {
  std::vector<RowEnd> ends;
  const std::size_t stride = static_cast<std::size_t>(dib.m_nStride);
  for (int y = 0; y < dib.GetHeight(); ++y) {
    const BYTE* row = dib.m_pBits + stride * static_cast<std::size_t>(y);
    ends.emplace_back(row[0], row[stride - 1]);
  }
  std::sort(ends.begin(), ends.end());
  return ends;
}

TEST(BmpSuite, EveryFileIsReadOrRefusedWithoutHarm) {
  const auto folder = testing_support::SharedTestData("bmpsuite");
  if (folder.empty()) GTEST_SKIP() << "the BMP suite is absent (shared test data)";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".bmp") continue;
    SCOPED_TRACE(entry.path().string());
    CDibImage dib;
    if (dib.ReadBmp(entry.path().string().c_str())) {
      ASSERT_NE(dib.m_pBits, nullptr);
      // Every row is addressable, and each is reached once.
      EXPECT_EQ(RowEnds(dib), SectionRowEnds(dib));
    } else {
      EXPECT_EQ(dib.m_hBitmap, nullptr);
    }
    ++files;
  }
  EXPECT_GT(files, 0);
}

// Good files at the accepted depths against pictures they must equal: files that
// hold the same picture in another form must draw the same, and the 24-bit picture
// is the reference for the 24- and 16-bit files.
TEST(BmpSuite, GoodFilesShowTheirPictures) {
  const auto folder = testing_support::SharedTestData("bmpsuite");
  if (folder.empty()) GTEST_SKIP() << "the BMP suite is absent (shared test data)";
  auto draw = [&](const char* name) {
    SCOPED_TRACE(name);
    CDibImage dib;
    EXPECT_TRUE(dib.ReadBmp((folder / "g" / name).string().c_str()));
    return Drawn(dib);
  };
  const std::vector<BYTE> rgb24 = draw("rgb24.bmp");
  ASSERT_EQ(rgb24.size(), 127u * 64 * 3);
  EXPECT_EQ(draw("rgb24pal.bmp"), rgb24);  // an optional colour table before the rows
  // 8 bits: the colour table given in full, with biClrUsed 0, and top-down.
  const std::vector<BYTE> pal8 = draw("pal8.bmp");
  EXPECT_EQ(draw("pal8-0.bmp"), pal8);
  EXPECT_EQ(draw("pal8topdown.bmp"), pal8);
  // 1 bit: the same picture with the two colours swapped in the table and the bits.
  EXPECT_EQ(draw("pal1wb.bmp"), draw("pal1.bmp"));
  // 16 bits, 5 bits per channel: within the 5-bit steps of the 24-bit picture.
  const std::vector<BYTE> rgb16 = draw("rgb16.bmp");
  ASSERT_EQ(rgb16.size(), rgb24.size());
  int outside = 0;
  for (std::size_t i = 0; i < rgb16.size(); ++i) outside += std::abs(rgb16[i] - rgb24[i]) > 7;
  EXPECT_EQ(outside, 0);
}

}  // namespace
