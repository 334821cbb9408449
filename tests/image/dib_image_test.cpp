#include "image/dib_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/dib_surface.h"

namespace {

TEST(DibImage, StrideRoundsRowsUpToFourBytes) {
  struct Case {
    int width, bitCount, stride;
  } cases[] = {
      {1, 1, 4}, {1, 4, 4}, {1, 8, 4}, {1, 24, 4}, {3, 24, 12}, {4, 24, 12},
      {5, 24, 16}, {33, 1, 8}, {0, 24, 0}, {7, 4, 4}, {9, 4, 8}, {3, 16, 8},
  };
  CDibImage dib;
  for (const auto& c : cases) {
    dib.Create(c.width, 2, c.bitCount);
    EXPECT_EQ(dib.GetStride(), c.stride) << c.width << "x" << c.bitCount;
    EXPECT_EQ(dib.m_nStride, c.stride);
    EXPECT_EQ(dib.m_nBitCount, c.bitCount);
  }
}

TEST(DibImage, ColorCountFromHeader) {
  CDibImage dib;
  struct Case {
    int bitCount;
    DWORD clrUsed;
    int count;
  } cases[] = {{1, 0, 2}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0x1000000}, {24, 5, 5}, {16, 0, 0}, {32, 0, 0}, {8, 17, 17}};
  for (const auto& c : cases) {
    dib.Create(4, 4, c.bitCount);
    dib.m_pHeader->biClrUsed = c.clrUsed;
    EXPECT_EQ(dib.GetColorCount(), c.count) << c.bitCount << "/" << c.clrUsed;
  }
}

TEST(DibImage, CreateGivesGeometryButNoPixelsUntilSection) {
  CDibImage dib;
  EXPECT_EQ(dib.m_pInfo, reinterpret_cast<BITMAPINFO*>(dib.m_pHeader));
  dib.Create(7, 5, 24);
  EXPECT_EQ(dib.m_pHeader->biWidth, 7);
  EXPECT_EQ(dib.m_pHeader->biHeight, 5);
  EXPECT_EQ(dib.GetWidth(), 0);
  EXPECT_EQ(dib.GetHeight(), 0);
  EXPECT_EQ(dib.m_hBitmap, nullptr);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  EXPECT_EQ(dib.GetWidth(), 7);
  EXPECT_EQ(dib.GetHeight(), 5);
  EXPECT_NE(dib.m_pBits, nullptr);
  EXPECT_NE(dib.m_hMemDC, nullptr);
  // Create frees the picture again.
  dib.Create(3, 3, 24);
  EXPECT_EQ(dib.m_hBitmap, nullptr);
  EXPECT_EQ(dib.m_hMemDC, nullptr);
  EXPECT_EQ(dib.m_pBits, nullptr);
}

TEST(DibImage, ImpossibleGeometryLeavesBufferEmpty) {
  CDibImage canvas;
  canvas.Create(4, 4, 24);
  ASSERT_NE(canvas.CreateSection(nullptr), nullptr);
  const std::size_t canvasBytes = static_cast<std::size_t>(canvas.m_nStride) * 4;
  std::memset(canvas.m_pBits, 0x5A, canvasBytes);
  CDibImage dib;
  for (auto [w, h] : {std::pair{100000, 100000}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 5},
                      std::pair{0x7FFFFFFF, 1}}) {
    dib.Create(w, h, 24);
    EXPECT_EQ(dib.CreateSection(nullptr), nullptr) << w << "x" << h;
    EXPECT_EQ(dib.m_pBits, nullptr);
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    // Drawing the empty buffer draws nothing.
    dib.Draw(nullptr);
    dib.Draw(canvas.m_hMemDC);
    EXPECT_EQ(std::count(canvas.m_pBits, canvas.m_pBits + canvasBytes, 0x5A), static_cast<std::ptrdiff_t>(canvasBytes));
  }
}

TEST(DibImage, PixelAddressCountsRowsFromTheTop) {
  CDibImage dib;
  dib.Create(5, 3, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  BYTE* bits = dib.m_pBits;
  const int stride = 16;
  EXPECT_EQ(dib.GetPixelAddress(-1, 0), bits);
  EXPECT_EQ(dib.GetPixelAddress(5, 0), bits);
  EXPECT_EQ(dib.GetPixelAddress(0, 3), bits);
  EXPECT_EQ(dib.GetPixelAddress(0, -1), bits);
  EXPECT_EQ(dib.GetPixelAddress(0, 2), bits);  // the bottom row is first in memory
  EXPECT_EQ(dib.GetPixelAddress(4, 0), bits + 2 * stride + 4 * 3);
  EXPECT_EQ(dib.GetPixelAddress(1, 1), bits + stride + 3);
}

TEST(DibImage, PixelAddressBelowEightBitsIsRowStart) {
  CDibImage dib;
  dib.Create(9, 4, 4);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(dib.GetPixelAddress(5, y), dib.GetPixelAddress(0, y));
  EXPECT_EQ(dib.GetPixelAddress(0, 0), dib.m_pBits + 3 * 8);
}

TEST(DibImage, TopDownSectionAddressesRowsFromTheTop) {
  CDibImage dib;
  dib.Create(2, -3, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  EXPECT_EQ(dib.GetHeight(), 3);
  EXPECT_EQ(dib.GetPixelAddress(0, 0), dib.m_pBits);
  EXPECT_EQ(dib.GetPixelAddress(1, 2), dib.m_pBits + 2 * 8 + 3);
  EXPECT_EQ(dib.GetPixelAddress(0, 3), dib.m_pBits);
}

// Natively against the platform layer's drawing surface, under Wine against real GDI.
TEST(DibImage, DrawCopiesThePictureToTheSurfaceOrigin) {
  CDibImage picture;
  picture.Create(2, 2, 24);
  ASSERT_NE(picture.CreateSection(nullptr), nullptr);
  const BYTE top[6] = {1, 2, 3, 4, 5, 6}, bottom[6] = {7, 8, 9, 10, 11, 12};
  std::copy(top, top + 6, picture.GetPixelAddress(0, 0));
  std::copy(bottom, bottom + 6, picture.GetPixelAddress(0, 1));

  CDibImage screen;
  screen.Create(3, 3, 24);
  ASSERT_NE(screen.CreateSection(nullptr), nullptr);
  picture.Draw(screen.m_hMemDC);
  EXPECT_TRUE(std::equal(top, top + 6, screen.GetPixelAddress(0, 0)));
  EXPECT_TRUE(std::equal(bottom, bottom + 6, screen.GetPixelAddress(0, 1)));
  const BYTE* untouched = screen.GetPixelAddress(2, 2);
  EXPECT_EQ(untouched[0] | untouched[1] | untouched[2], 0);
}
// Only the asked part of the picture reaches the surface, where Draw would put it;
// bottom-up and top-down pictures alike, a rectangle reaching outside cut to the picture.
TEST(DibImage, DrawPartCopiesOnlyThePartAsked) {
  for (const int sign : {1, -1}) {
    CDibImage picture;
    picture.Create(6, sign * 5, 24);
    ASSERT_NE(picture.CreateSection(nullptr), nullptr);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        BYTE* p = picture.GetPixelAddress(x, y);
        p[0] = static_cast<BYTE>(x + 1);
        p[1] = static_cast<BYTE>(y + 1);
        p[2] = 200;
      }
    CDibImage whole, part;
    for (CDibImage* screen : {&whole, &part}) {
      screen->Create(8, 7, 24);
      ASSERT_NE(screen->CreateSection(nullptr), nullptr);
    }
    picture.Draw(whole.m_hMemDC);
    EXPECT_EQ(picture.DrawPart(part.m_hMemDC, 2, 1, 9, 3), TRUE);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
        const BYTE* got = part.GetPixelAddress(x, y);
        const BYTE* want = whole.GetPixelAddress(x, y);
        if (inside) {
          EXPECT_TRUE(std::equal(want, want + 3, got)) << sign << " " << x << "," << y;
        } else {
          EXPECT_EQ(got[0] | got[1] | got[2], 0) << sign << " " << x << "," << y;
        }
      }
  }
}

// The memory of the picture before is reused: the same section for the same
// geometry, the same store for a smaller picture, a larger store only when needed.
TEST(DibImage, CreateReusingKeepsMemoryThatFits) {
  CDibImage dib;
  ASSERT_TRUE(dib.CreateReusing(100, 50, 24));
  BYTE* const bits = dib.m_pBits;
  HBITMAP const section = dib.m_hBitmap;
  const std::int64_t bytes = dib.MemoryBytes();
  EXPECT_EQ(bytes, 300 * 50);
  ASSERT_TRUE(dib.CreateReusing(100, 50, 24));
  EXPECT_EQ(dib.m_hBitmap, section);
  EXPECT_EQ(dib.m_pBits, bits);
  ASSERT_TRUE(dib.CreateReusing(33, 20, 24));  // rows of 99 bytes padded to 100
  EXPECT_EQ(dib.MemoryBytes(), bytes);
  EXPECT_EQ(dib.GetWidth(), 33);
  EXPECT_EQ(dib.GetHeight(), 20);
  EXPECT_EQ(dib.m_nStride, 100);
  EXPECT_EQ(dib.GetPixelAddress(0, 19)[99], 0);  // padding cleared
  ASSERT_TRUE(dib.CreateReusing(200, 60, 24));
  EXPECT_EQ(dib.MemoryBytes(), 600 * 60);
  EXPECT_FALSE(dib.CreateReusing(0, 10, 24));
  EXPECT_EQ(dib.m_hBitmap, nullptr);
  EXPECT_EQ(dib.MemoryBytes(), 0);
}

TEST(DibImage, SwapExchangesThePictures) {
  CDibImage a, b;
  ASSERT_TRUE(a.CreateReusing(10, 4, 24));
  a.GetPixelAddress(0, 0)[0] = 7;
  b.Create(3, 2, 8);
  b.m_pInfo->bmiColors[1].rgbRed = 99;
  ASSERT_NE(b.CreateSection(nullptr), nullptr);
  a.Swap(b);
  EXPECT_EQ(a.GetWidth(), 3);
  EXPECT_EQ(a.m_nBitCount, 8);
  EXPECT_EQ(a.m_pInfo->bmiColors[1].rgbRed, 99);
  EXPECT_EQ(b.GetWidth(), 10);
  EXPECT_EQ(b.m_nStride, 32);
  EXPECT_EQ(b.GetPixelAddress(0, 0)[0], 7);
}

}  // namespace
