// The worked examples of each effect: single pixels and values that the frame-by-frame
// comparisons would only show indirectly.
#include <gtest/gtest.h>

#include <cstring>

#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/pictures.h"

namespace {

using effects_test::Fill;

// A picture whose pixel (x, y) is (x, y, 7): every pixel tells where it came from.
void MakeCoordinatePicture(CDibImage& image, int w, int h) {
  image.Create(w, h, 24);
  image.CreateSection(nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = image.GetPixelAddress(0, y) + x * 3;
      p[0] = static_cast<BYTE>(x);
      p[1] = static_cast<BYTE>(y);
      p[2] = 7;
    }
}

void Fill24(CDibImage& image, int w, int h, BYTE value) {
  image.Create(w, h, 24);
  image.CreateSection(nullptr);
  for (int y = 0; y < h; ++y) std::memset(image.GetPixelAddress(0, y), value, static_cast<std::size_t>(w) * 3);
}

const BYTE* Pixel(CDibImage& image, int x, int y) { return image.GetPixelAddress(0, y) + x * 3; }

TEST(FireEffect, RuntimeGeneratorSequence) {
  std::uint32_t state = 1;  // a new thread's state
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int value : expected) EXPECT_EQ(CFireEffect::NextRandom(state), value);
}

TEST(FireEffect, PaletteEntries) {
  CDibImage image;
  Fill24(image, 4, 4, 0);
  CFireEffect fire(nullptr, &image);
  struct Entry {
    int heat, red, green, blue;
  } entries[] = {{0, 0, 0, 0},         {1, 0, 0, 0},         {2, 1, 1, 1},       {99, 49, 49, 49},
                 {100, 50, 50, 50},    {101, 60, 47, 47},    {110, 152, 25, 25}, {119, 244, 2, 2},
                 {120, 255, 0, 0},     {121, 255, 12, 0},    {130, 255, 127, 0}, {139, 255, 242, 0},
                 {140, 255, 255, 0},   {141, 255, 255, 2},   {200, 255, 255, 131}, {250, 255, 255, 241},
                 {255, 255, 255, 252}};
  for (const Entry& e : entries) {
    EXPECT_EQ(fire.m_redTable[e.heat], e.red) << e.heat;
    EXPECT_EQ(fire.m_greenTable[e.heat], e.green) << e.heat;
    EXPECT_EQ(fire.m_blueTable[e.heat], e.blue) << e.heat;
  }
}

TEST(FireEffect, SmoothingSpreadsOneHotCell) {
  CDibImage image;
  Fill24(image, 9, 12, 10);
  CFireEffect fire(nullptr, &image);
  ASSERT_TRUE(fire.SetUp());  // the cold field, before heat is put into it
  // Heat put one row lower, since a frame first moves the field up one row.
  fire.m_pHeat[5 * 9 + 4] = 160;
  fire.Step();
  const BYTE* heat = fire.m_pHeat.get();
  EXPECT_EQ(heat[4 * 9 + 4], 40);
  for (int d : {-9, 9, -1, 1}) EXPECT_EQ(heat[4 * 9 + 4 + d], 20);
  for (int d : {-10, -8, 8, 10}) EXPECT_EQ(heat[4 * 9 + 4 + d], 10);
  EXPECT_EQ(heat[2 * 9 + 4], 0);
  // Heat 40 adds (50 x 40 / 100 truncated) = 20 grey to the source's 10.
  EXPECT_EQ(Pixel(image, 4, 4)[0], 30);
}

TEST(FireEffect, BorderOfTheHeatFieldStaysCold) {
  CDibImage image;
  effects_test::MakePicture(image, 30, 20, Fill::kGradient);
  CDibImage copy;
  effects_test::MakePicture(copy, 30, 20, Fill::kGradient);
  CFireEffect fire(nullptr, &image);
  fire.m_nSeed = 99;
  for (int frame = 0; frame < 40; ++frame) fire.Step();
  for (int x = 0; x < 30; ++x) {
    EXPECT_EQ(fire.m_pHeat[x], 0);
    EXPECT_EQ(fire.m_pHeat[19 * 30 + x], 0);
    EXPECT_EQ(std::memcmp(Pixel(image, x, 0), Pixel(copy, x, 0), 3), 0);
  }
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(fire.m_pHeat[y * 30], 0);
    EXPECT_EQ(fire.m_pHeat[y * 30 + 29], 0);
    EXPECT_EQ(std::memcmp(Pixel(image, 29, y), Pixel(copy, 29, y), 3), 0);
  }
}

TEST(FireEffect, SameSeedSameFrames) {
  CDibImage a, b;
  effects_test::MakePicture(a, 20, 20, Fill::kNoise);
  effects_test::MakePicture(b, 20, 20, Fill::kNoise);
  CFireEffect first(nullptr, &a), second(nullptr, &b);
  first.m_nSeed = second.m_nSeed = 1234;
  for (int i = 0; i < 10; ++i) {
    first.Step();
    second.Step();
  }
  EXPECT_EQ(effects_test::Pixels(a), effects_test::Pixels(b));
  EXPECT_EQ(first.m_nSeed, 1244u);
}

TEST(FireEffect, PicturesBelowThreeRowsOrColumnsShowTheSource) {
  for (auto [w, h] : {std::pair{2, 9}, std::pair{9, 2}, std::pair{1, 1}, std::pair{2, 3}}) {
    CDibImage image;
    effects_test::MakePicture(image, w, h, Fill::kNoise);
    const auto source = effects_test::Pixels(image);
    CFireEffect fire(nullptr, &image);
    for (int i = 0; i < 5; ++i) fire.Step();
    EXPECT_EQ(effects_test::Pixels(image), source) << w << "x" << h;
  }
}

TEST(RippleEffect, FirstFramesSamplePoints) {
  CDibImage image;
  MakeCoordinatePicture(image, 320, 240);
  CRippleEffect ripple(nullptr, &image);
  const int cx = 160, cy = 120;
  ripple.Step();  // phase 1
  struct Case {
    int dx, dy, sdx, sdy;
  } cases[] = {{0, 0, 0, 0}, {3, 0, 6, 0}, {0, 5, 0, 8}, {-4, 0, -7, 0}, {10, 0, 7, 0}, {1, 0, 1, 0}};
  for (const Case& c : cases) {
    const BYTE* p = Pixel(image, cx + c.dx, cy + c.dy);
    EXPECT_EQ(p[0], cx + c.sdx) << c.dx << "," << c.dy;
    EXPECT_EQ(p[1], cy + c.sdy) << c.dx << "," << c.dy;
  }
  ripple.Step();  // phase 2
  const BYTE* p = Pixel(image, cx + 3, cy + 4);
  EXPECT_EQ(p[0], cx + 5);
  EXPECT_EQ(p[1], cy + 7);
}

TEST(RippleEffect, OnlyPixelsNearAnEdgeTurnBlack) {
  CDibImage image;
  MakeCoordinatePicture(image, 60, 50);
  CRippleEffect ripple(nullptr, &image);
  int black = 0;
  for (int frame = 0; frame < 12; ++frame) {
    ripple.Step();
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 60; ++x) {
        const BYTE* p = Pixel(image, x, y);
        if (p[2] != 0) continue;
        ++black;
        EXPECT_TRUE(x < 4 || x >= 56 || y < 4 || y >= 46) << x << "," << y;
      }
  }
  EXPECT_GT(black, 0);
}

TEST(RippleEffect, OnePixelShowsItself) {
  CDibImage image;
  Fill24(image, 1, 1, 77);
  CRippleEffect ripple(nullptr, &image);
  for (int i = 0; i < 3; ++i) ripple.Step();
  EXPECT_EQ(Pixel(image, 0, 0)[0], 77);
}

TEST(TunnelEffect, ShadeClampsBelowZero) {
  EXPECT_EQ(CTunnelEffect::Shade(100, -0.5), 80);
  EXPECT_EQ(CTunnelEffect::Shade(0, -0.75), 0);  // -47.8125 would wrap to 209
  EXPECT_EQ(CTunnelEffect::Shade(0, 4.0), 255);
  EXPECT_EQ(CTunnelEffect::Shade(200, 0.0), 200);
}

TEST(TunnelEffect, FirstFrameTexels) {
  const int cx = 160, cy = 120;
  {
    // f = 0 (u = w): the texel shows unchanged, column 0, row 63 (frame 1) and 22 (frame 200).
    CDibImage image;
    MakeCoordinatePicture(image, 320, 240);
    CTunnelEffect tunnel(nullptr, &image);
    tunnel.Step();
    const BYTE* p = Pixel(image, cx, cy + 50);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 63);
    EXPECT_EQ(Pixel(image, cx + 10, cy)[0], 255);  // r = 10: f = 4, white
    EXPECT_EQ(Pixel(image, cx, cy)[1], 255);
    for (int n = 2; n <= 200; ++n) tunnel.Step();
    EXPECT_EQ(Pixel(image, cx, cy + 50)[1], 22);
  }
  {
    // dx = 100: the texel is column 160 of row 1, at f = -0.5.
    CDibImage image;
    Fill24(image, 320, 240, 0);
    std::memset(image.GetPixelAddress(160, 1), 100, 3);
    CTunnelEffect tunnel(nullptr, &image);
    tunnel.Step();
    const BYTE* p = Pixel(image, cx + 100, cy);
    EXPECT_EQ(p[0], 80);
    EXPECT_EQ(p[2], 80);
  }
}

TEST(TunnelEffect, AngleTermsPickTheRows) {
  // Rows 61 and 126 marked: dy = -50 (a = 62, v = 61) and dx = -50 (a = -125, v = 126).
  CDibImage image;
  Fill24(image, 320, 240, 0);
  std::memset(image.GetPixelAddress(0, 61), 200, 3);
  std::memset(image.GetPixelAddress(0, 126), 200, 3);
  CTunnelEffect tunnel(nullptr, &image);
  tunnel.Step();
  // u = 320 at r = 50: column 0, f = 0.
  EXPECT_EQ(Pixel(image, 160, 70)[0], 200);
  EXPECT_EQ(Pixel(image, 110, 120)[0], 200);
}

TEST(TunnelEffect, OnePixelIsWhite) {
  CDibImage image;
  Fill24(image, 1, 1, 3);
  CTunnelEffect tunnel(nullptr, &image);
  tunnel.Step();
  EXPECT_EQ(Pixel(image, 0, 0)[0], 255);
}

// The centre cell of a 3 x 3 picture after one frame, from its value and its
// neighbours' (all channels alike).
int LifeCentre(int centre, int neighbours, int oneNeighbour = -1) {
  CDibImage image;
  Fill24(image, 3, 3, static_cast<BYTE>(neighbours));
  std::memset(image.GetPixelAddress(1, 1), centre, 3);
  if (oneNeighbour >= 0) std::memset(image.GetPixelAddress(oneNeighbour % 3, oneNeighbour / 3), 255, 3);
  CLifeGameEffect life(nullptr, &image);
  const int next = life.NextValue(image.GetPixelAddress(1, 1));
  life.Step();
  EXPECT_EQ(Pixel(image, 1, 1)[0], next);
  return next;
}

TEST(LifeGameEffect, UniformNeighbourhoods) {
  for (int v : {0, 67, 70, 73, 132, 135, 138}) EXPECT_EQ(LifeCentre(v, v), v) << v;
  struct Case {
    int v, next;
  } cases[] = {{100, 105}, {50, 47}, {131, 132}, {139, 138}, {150, 148}, {200, 190}, {255, 237}};
  for (const Case& c : cases) EXPECT_EQ(LifeCentre(c.v, c.v), c.next) << c.v;
}

TEST(LifeGameEffect, LonelyAndCrowdedCells) {
  EXPECT_EQ(LifeCentre(255, 0), 249);
  EXPECT_EQ(LifeCentre(0, 0, 1), 0);  // one direct neighbour of 255
  EXPECT_EQ(LifeCentre(0, 0, 0), 0);  // one diagonal neighbour of 255
  struct Case {
    int neighbours, next;
  } cases[] = {{83, 0}, {84, 1}, {100, 3}, {120, 5}, {150, 1}, {151, 0}, {200, 0}};
  for (const Case& c : cases) EXPECT_EQ(LifeCentre(0, c.neighbours), c.next) << c.neighbours;
}

TEST(LifeGameEffect, BorderNeverChanges) {
  CDibImage image;
  effects_test::MakePicture(image, 12, 9, Fill::kNoise);
  const auto before = effects_test::Pixels(image);
  CLifeGameEffect life(nullptr, &image);
  for (int i = 0; i < 30; ++i) life.Step();
  const auto after = effects_test::Pixels(image);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      if (x > 0 && x < 11 && y > 0 && y < 8) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(after[(y * 12 + x) * 3 + c], before[(y * 12 + x) * 3 + c]) << x << "," << y;
    }
}

// An effect made while the buffer holds no picture has size 0 x 0: its frames are
// shown but read and write nothing, also once the buffer holds a picture again.
TEST(Effects, PictureWithoutBitmapChangesNothing) {
  CDibImage image;
  image.Create(6, 4, 24);  // the geometry of a picture, but no pixels yet
  CFireEffect fire(nullptr, &image);
  CRippleEffect ripple(nullptr, &image);
  CTunnelEffect tunnel(nullptr, &image);
  CLifeGameEffect life(nullptr, &image);
  CEffect* effects[] = {&fire, &ripple, &tunnel, &life};
  for (CEffect* effect : effects) {
    EXPECT_EQ(effect->m_nWidth, 0);
    EXPECT_EQ(effect->m_nHeight, 0);
    EXPECT_EQ(effect->Step(), 1);
  }
  EXPECT_EQ(image.m_hBitmap, nullptr);

  ASSERT_NE(image.CreateSection(nullptr), nullptr);
  for (int y = 0; y < 4; ++y) std::memset(image.GetPixelAddress(0, y), 0x5A, 6 * 3);
  const auto before = effects_test::Pixels(image);
  for (int frame = 0; frame < 3; ++frame)
    for (CEffect* effect : effects) EXPECT_EQ(effect->Step(), 1);
  EXPECT_EQ(effects_test::Pixels(image), before);
}

TEST(Effects, EightBitPictureIsNeitherReadNorWritten) {
  CDibImage image;
  image.Create(5, 5, 8);
  image.CreateSection(nullptr);
  std::memset(image.m_pBits, 9, static_cast<std::size_t>(image.GetStride()) * 5);
  CFireEffect fire(nullptr, &image);
  CRippleEffect ripple(nullptr, &image);
  CTunnelEffect tunnel(nullptr, &image);
  CLifeGameEffect life(nullptr, &image);
  fire.Step();
  ripple.Step();
  tunnel.Step();
  life.Step();
  for (int i = 0; i < image.GetStride() * 5; ++i) ASSERT_EQ(image.m_pBits[i], 9);
}

}  // namespace
