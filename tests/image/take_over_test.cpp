#include <gtest/gtest.h>

#include "image/dib_image.h"

namespace {

TEST(DibImageTakeOver, MovesThePictureAndLeavesTheSourceWithoutOne) {
  CDibImage target;
  target.Create(5, 5, 24);
  ASSERT_TRUE(target.CreateSection(nullptr));

  CDibImage source;
  source.Create(3, 2, 8);
  source.m_pInfo->bmiColors[7] = RGBQUAD{1, 2, 3, 0};
  ASSERT_TRUE(source.CreateSection(nullptr));
  source.GetPixelAddress(2, 0)[0] = 7;
  const HBITMAP bitmap = source.m_hBitmap;
  const HDC dc = source.m_hMemDC;
  const BYTE* bits = source.m_pBits;

  target.TakeOver(source);
  EXPECT_EQ(target.m_hBitmap, bitmap);
  EXPECT_EQ(target.m_hMemDC, dc);
  EXPECT_EQ(target.m_pBits, bits);
  EXPECT_EQ(target.GetWidth(), 3);
  EXPECT_EQ(target.GetHeight(), 2);
  EXPECT_EQ(target.m_nBitCount, 8);
  EXPECT_EQ(target.m_nStride, 4);
  EXPECT_EQ(target.m_pInfo->bmiColors[7].rgbRed, 3);
  EXPECT_EQ(target.GetPixelAddress(2, 0)[0], 7);

  EXPECT_EQ(source.m_hBitmap, nullptr);
  EXPECT_EQ(source.m_hMemDC, nullptr);
  EXPECT_EQ(source.m_pBits, nullptr);
  EXPECT_EQ(source.GetWidth(), 0);

  target.TakeOver(target);  // taking over itself changes nothing
  EXPECT_EQ(target.m_hBitmap, bitmap);
}

}  // namespace
