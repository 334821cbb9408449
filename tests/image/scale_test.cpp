#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/scale.h"

namespace {

// Pixels from a fixed pseudo-random sequence: noise is the hardest picture to average.
std::uint32_t g_seed = 12345;
BYTE Noise() {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<BYTE>(g_seed >> 16);
}

void FillNoise(CDibImage& dib, int width, int height, int bits) {
  dib.Create(width, height, bits);
  ASSERT_TRUE(dib.CreateSection(nullptr));
  for (int i = 0; i < 256; ++i) {
    dib.m_pInfo->bmiColors[i] = RGBQUAD{Noise(), Noise(), Noise(), 0};
  }
  for (int y = 0; y < height; ++y) {
    BYTE* row = dib.GetPixelAddress(0, y);
    for (int i = 0; i < dib.m_nStride; ++i) row[i] = Noise();
  }
}

// The source's colour at (x, y), read the plain way for each depth.
void SourceColour(CDibImage& dib, int x, int y, double bgr[3]) {
  const BYTE* row = dib.GetPixelAddress(0, y);
  const RGBQUAD* table = dib.m_pInfo->bmiColors;
  auto fromTable = [&](int index) {
    bgr[0] = table[index].rgbBlue;
    bgr[1] = table[index].rgbGreen;
    bgr[2] = table[index].rgbRed;
  };
  switch (dib.GetBitCount()) {
    case 1: fromTable((row[x / 8] & (0x80 >> (x % 8))) ? 1 : 0); break;
    case 4: fromTable(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4); break;
    case 8: fromTable(row[x]); break;
    case 16: {
      const int v = row[2 * x] + 256 * row[2 * x + 1];
      for (int c = 0; c < 3; ++c) bgr[c] = std::round(((v >> (5 * c)) & 31) * 255.0 / 31.0);
      break;
    }
    default: {
      const int bytes = dib.GetBitCount() / 8;
      for (int c = 0; c < 3; ++c) bgr[c] = row[x * bytes + c];
    }
  }
}

// The independent reference: each scaled pixel's square laid over the source in
// floating point, every source pixel weighted by the area of it inside the square.
void ReferencePixel(CDibImage& src, int k, int j, int width, int height, double out[3]) {
  const double sx = static_cast<double>(src.GetWidth()) / width;
  const double sy = static_cast<double>(src.GetHeight()) / height;
  const double x0 = k * sx, x1 = (k + 1) * sx, y0 = j * sy, y1 = (j + 1) * sy;
  double sum[3] = {0, 0, 0}, area = 0;
  for (int y = static_cast<int>(std::floor(y0)); y < std::ceil(y1) && y < src.GetHeight(); ++y) {
    const double cy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    if (cy <= 0) continue;
    for (int x = static_cast<int>(std::floor(x0)); x < std::ceil(x1) && x < src.GetWidth(); ++x) {
      const double cx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      if (cx <= 0) continue;
      double bgr[3];
      SourceColour(src, x, y, bgr);
      for (int c = 0; c < 3; ++c) sum[c] += bgr[c] * cx * cy;
      area += cx * cy;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / area;
}

// The largest difference from the reference over the whole scaled picture.
double WorstDifference(CDibImage& src, CDibImage& scaled) {
  double worst = 0;
  for (int j = 0; j < scaled.GetHeight(); ++j)
    for (int k = 0; k < scaled.GetWidth(); ++k) {
      double ref[3];
      ReferencePixel(src, k, j, scaled.GetWidth(), scaled.GetHeight(), ref);
      const BYTE* p = scaled.GetPixelAddress(k, j);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(p[c] - ref[c]));
    }
  return worst;
}

TEST(ScaleAreaAverage, MatchesTheReferenceWithinOne) {
  struct Case {
    int width, height, scaledWidth, scaledHeight;
  };
  const Case cases[] = {
      {7, 5, 3, 2},       {640, 480, 100, 75},  {257, 129, 256, 128}, {100, 100, 33, 33},
      {1, 1000, 1, 10},   {1, 999, 1, 7},       {1000, 1, 9, 1},      {3, 3000, 1, 17},
      {2, 5000, 2, 3},    {1500, 1000, 1499, 999}, {1200, 1100, 600, 1}, {50, 40, 50, 40},
      {1100, 1000, 321, 292},  // large enough for two threads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.scaledWidth) +
                 "x" + std::to_string(c.scaledHeight));
    CDibImage src;
    FillNoise(src, c.width, c.height, 24);
    CDibImage scaled;
    ASSERT_TRUE(ScaleAreaAverage(src, scaled, c.scaledWidth, c.scaledHeight));
    ASSERT_EQ(scaled.GetWidth(), c.scaledWidth);
    ASSERT_EQ(scaled.GetHeight(), c.scaledHeight);
    ASSERT_EQ(scaled.GetBitCount(), 24);
    EXPECT_LE(WorstDifference(src, scaled), 1.0);
  }
}

TEST(ScaleAreaAverage, WholeRatiosGiveTheRoundedBlockAverage) {
  const int ratios[][2] = {{2, 2}, {3, 5}, {4, 1}, {1, 7}};
  for (const auto& r : ratios) {
    SCOPED_TRACE(std::to_string(r[0]) + ":" + std::to_string(r[1]));
    const int w = 11, h = 9;
    CDibImage src;
    FillNoise(src, w * r[0], h * r[1], 24);
    CDibImage scaled;
    ASSERT_TRUE(ScaleAreaAverage(src, scaled, w, h));
    const int n = r[0] * r[1];
    int wrong = 0;
    for (int j = 0; j < h; ++j)
      for (int k = 0; k < w; ++k)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int y = 0; y < r[1]; ++y)
            for (int x = 0; x < r[0]; ++x) sum += src.GetPixelAddress(k * r[0] + x, j * r[1] + y)[c];
          const int expected = (2 * sum + n) / (2 * n);  // halves round up
          if (scaled.GetPixelAddress(k, j)[c] != expected) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ScaleAreaAverage, EveryDepthIsAveragedInItsColours) {
  for (int bits : {1, 4, 8, 16, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    CDibImage src;
    FillNoise(src, 203, 151, bits);
    CDibImage scaled;
    ASSERT_TRUE(ScaleAreaAverage(src, scaled, 50, 37));
    EXPECT_LE(WorstDifference(src, scaled), 1.0);
  }
}

TEST(ScaleAreaAverage, OneAndTwoThreadsGiveTheSameBits) {
  CDibImage src;
  FillNoise(src, 1300, 1000, 24);
  CDibImage one, two;
  ASSERT_TRUE(ScaleAreaAverage(src, one, 477, 367, 1));
  ASSERT_TRUE(ScaleAreaAverage(src, two, 477, 367, 2));
  for (int y = 0; y < 367; ++y) ASSERT_EQ(std::memcmp(one.GetPixelAddress(0, y), two.GetPixelAddress(0, y), 477 * 3), 0);
}

// Waits, with a deadline, until the scaler asks for more rows than `published`, which
// it then waits for; the rows it asked for, or 0 when it never asked.
int WaitForTheScalerToWait(CRowProgress& progress, int published) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const int wanted = progress.Wanted();
    if (wanted > published) return wanted;
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::yield();
  }
}

// A picture whose rows come from another thread is scaled as they come to the same
// bits; a read that ends before its last rows gives FALSE. The writer is gated: it
// writes nothing until the scaler waits for rows, and then only the rows asked for
// (published a few at a time), so the scaler waits once for every band of rows it
// asks for, to the last one, and reads no row before it is written.
TEST(ScaleAreaAverage, AsRowsComeGivesTheSameBitsAndStopsWhenTheRowsStop) {
  CDibImage src;
  FillNoise(src, 1300, 1000, 24);
  CDibImage whole;
  ASSERT_TRUE(ScaleAreaAverage(src, whole, 477, 367));
  for (const int rowsGiven : {1000, 600}) {
    SCOPED_TRACE(rowsGiven);
    CDibImage coming, scaled;
    coming.Create(1300, 1000, 24);
    ASSERT_TRUE(coming.CreateSection(nullptr));
    CRowProgress progress;
    std::vector<int> waits;  // the rows asked for, wait by wait
    bool neverAsked = false;
    std::thread writer([&] {
      progress.Begin(1300, 1000);
      int published = 0;
      while (published < rowsGiven) {
        const int wanted = WaitForTheScalerToWait(progress, published);
        if (wanted == 0) {
          neverAsked = true;
          break;
        }
        waits.push_back(wanted);
        const int until = std::min(wanted, rowsGiven);
        for (int y = published; y < until; ++y) {
          std::memcpy(coming.GetPixelAddress(0, y), src.GetPixelAddress(0, y), 1300 * 3);
          if (y % 7 == 6) progress.Publish(y + 1);
        }
        progress.Publish(until);
        published = until;
      }
      progress.End();
    });
    const BOOL ok = ScaleAreaAverageAsRowsCome(coming, scaled, 477, 367, progress);
    writer.join();
    EXPECT_FALSE(neverAsked) << "the scaler stopped asking for rows after " << ::testing::PrintToString(waits);
    // It waited band by band, each band further down, through the picture.
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(std::adjacent_find(waits.begin(), waits.end(), std::greater_equal<int>()), waits.end())
        << ::testing::PrintToString(waits);
    EXPECT_LT(waits.front(), 1000);
    if (rowsGiven < 1000) {
      EXPECT_GT(waits.back(), rowsGiven);
      EXPECT_FALSE(ok);
      continue;
    }
    EXPECT_EQ(waits.back(), 1000);
    ASSERT_TRUE(ok);
    for (int y = 0; y < 367; ++y)
      ASSERT_EQ(std::memcmp(scaled.GetPixelAddress(0, y), whole.GetPixelAddress(0, y), 477 * 3), 0);
  }
}

TEST(ScaleAreaAverage, RefusesWhatItCannotScale) {
  CDibImage src, target;
  EXPECT_FALSE(ScaleAreaAverage(src, target, 1, 1));  // no picture
  FillNoise(src, 10, 10, 24);
  EXPECT_FALSE(ScaleAreaAverage(src, target, 11, 5));  // larger
  EXPECT_FALSE(ScaleAreaAverage(src, target, 0, 5));
  EXPECT_FALSE(ScaleAreaAverage(src, target, 5, -1));
  EXPECT_TRUE(ScaleAreaAverage(src, target, 10, 10));
}

// A part of the scaled picture is bit for bit that part of the whole scale, in every
// depth, on one thread and two, for parts at the edges and inside.
TEST(ScaleAreaAveragePart, IsThatPartOfTheWholeScale) {
  struct Case {
    int bits, width, height, scaledWidth, scaledHeight, x, y, w, h;
  };
  const Case cases[] = {
      {24, 1300, 1000, 477, 367, 0, 0, 477, 367},  {24, 1300, 1000, 477, 367, 101, 57, 200, 150},
      {24, 1300, 1000, 477, 367, 476, 366, 1, 1},  {24, 1300, 1000, 1299, 999, 3, 5, 1290, 990},
      {8, 203, 151, 50, 37, 7, 9, 31, 20},         {32, 203, 151, 101, 75, 50, 37, 51, 38},
      {1, 203, 151, 60, 45, 1, 1, 58, 43},         {16, 203, 151, 203, 151, 17, 19, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, part " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                 std::to_string(c.w) + "x" + std::to_string(c.h) + " of " + std::to_string(c.scaledWidth));
    CDibImage src;
    FillNoise(src, c.width, c.height, c.bits);
    CDibImage whole;
    ASSERT_TRUE(ScaleAreaAverage(src, whole, c.scaledWidth, c.scaledHeight));
    for (int threads : {1, 2}) {
      CDibImage part;
      ASSERT_TRUE(ScaleAreaAveragePart(src, part, c.scaledWidth, c.scaledHeight, c.x, c.y, c.w, c.h, threads));
      ASSERT_EQ(part.GetWidth(), c.w);
      ASSERT_EQ(part.GetHeight(), c.h);
      for (int y = 0; y < c.h; ++y)
        ASSERT_EQ(std::memcmp(part.GetPixelAddress(0, y), whole.GetPixelAddress(c.x, c.y + y), std::size_t(c.w) * 3), 0)
            << "row " << y;
    }
  }
  CDibImage src, target;
  FillNoise(src, 40, 30, 24);
  EXPECT_FALSE(ScaleAreaAveragePart(src, target, 20, 15, 10, 0, 11, 15));  // past the right
  EXPECT_FALSE(ScaleAreaAveragePart(src, target, 20, 15, 0, -1, 5, 5));
  EXPECT_FALSE(ScaleAreaAveragePart(src, target, 20, 15, 0, 0, 0, 5));
  EXPECT_FALSE(ScaleAreaAveragePart(src, target, 41, 15, 0, 0, 5, 5));  // enlarged
}

// Each source pixel becomes a factor x factor square: pixel (X, Y) of the enlarged
// picture is source pixel (X / factor, Y / factor), in every depth.
TEST(EnlargePart, EachPixelIsASquareOfItsSourcePixel) {
  for (int bits : {24, 8, 4, 16, 32}) {
    for (int factor : {1, 2, 3, 16}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, x" + std::to_string(factor));
      CDibImage src;
      FillNoise(src, 37, 23, bits);
      const int x = 5 * factor + factor / 2, y = 3 * factor + 1, w = 29 * factor - 1, h = 19 * factor - 2;
      CDibImage part;
      ASSERT_TRUE(EnlargePart(src, part, factor, x, y, w, h));
      ASSERT_EQ(part.GetWidth(), w);
      ASSERT_EQ(part.GetHeight(), h);
      int wrong = 0;
      for (int j = 0; j < h; ++j)
        for (int k = 0; k < w; ++k) {
          double want[3];
          SourceColour(src, (x + k) / factor, (y + j) / factor, want);
          const BYTE* got = part.GetPixelAddress(k, j);
          for (int c = 0; c < 3; ++c) wrong += std::abs(got[c] - want[c]) > (bits == 16 ? 1 : 0);  // 16 bits: widened by repeating bits
        }
      EXPECT_EQ(wrong, 0);
    }
  }
  CDibImage src, target;
  EXPECT_FALSE(EnlargePart(src, target, 2, 0, 0, 1, 1));  // no picture
  FillNoise(src, 10, 10, 24);
  EXPECT_FALSE(EnlargePart(src, target, 0, 0, 0, 1, 1));
  EXPECT_FALSE(EnlargePart(src, target, 2, 15, 0, 6, 1));  // past the right
  EXPECT_FALSE(EnlargePart(src, target, 2, 0, 0, 20, 21));
  EXPECT_TRUE(EnlargePart(src, target, 2, 0, 0, 20, 20));
}

TEST(FitInside, KeepsProportionsAndLeavesWhatFits) {
  struct Case {
    int width, height, boxWidth, boxHeight;
    bool scaled;
    int scaledWidth, scaledHeight, percent;
  };
  const Case cases[] = {
      {6000, 4000, 1500, 2000, true, 1500, 1000, 25},
      {6000, 4000, 3000, 1000, true, 1500, 1000, 25},
      {4000, 6000, 1920, 1000, true, 666, 1000, 17},
      {100, 50, 1900, 1000, false, 0, 0, 0},
      {1900, 1000, 1900, 1000, false, 0, 0, 0},
      {1901, 1000, 1900, 1000, true, 1900, 999, 100},
      {1, 100000, 800, 600, true, 1, 600, 1},
      {100000, 1, 800, 600, true, 800, 1, 1},
      {100, 100, 0, 600, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.boxWidth) +
                 "x" + std::to_string(c.boxHeight));
    int w = 0, h = 0;
    ASSERT_EQ(FitInside(c.width, c.height, c.boxWidth, c.boxHeight, &w, &h), c.scaled);
    if (!c.scaled) continue;
    EXPECT_EQ(w, c.scaledWidth);
    EXPECT_EQ(h, c.scaledHeight);
    EXPECT_EQ(ScalePercent(c.width, c.height, w, h), c.percent);
  }
}

}  // namespace
