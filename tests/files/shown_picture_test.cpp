#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/shown_picture.h"
#include "image/scale.h"

namespace {

// A picture whose pixels name their place: blue and green are x and y (mod 256), red
// mixes them, so a wrong scale or offset shows in every pixel.
void MakePlaces(CDibImage& dib, int width, int height) {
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

// The pixel (x, y) of what Render returned, in client coordinates.
const BYTE* PartPixel(const ShownPart& part, int x, int y) {
  return part.image->GetPixelAddress(part.srcX + x - part.dstX, part.srcY + y - part.dstY);
}

// The independent reference below 100 %: shown pixel (k, j) of a picture shown
// shownWidth x shownHeight is the average of the source under its square, each source
// pixel weighted by the area of it inside, in floating point.
void AreaAverage(CDibImage& src, int k, int j, int shownWidth, int shownHeight, double out[3]) {
  const double sx = static_cast<double>(src.GetWidth()) / shownWidth;
  const double sy = static_cast<double>(src.GetHeight()) / shownHeight;
  const double x0 = k * sx, x1 = (k + 1) * sx, y0 = j * sy, y1 = (j + 1) * sy;
  double sum[3] = {0, 0, 0}, area = 0;
  for (int y = static_cast<int>(y0); y < y1 && y < src.GetHeight(); ++y) {
    const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(x0); x < x1 && x < src.GetWidth(); ++x) {
      const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      const BYTE* p = src.GetPixelAddress(x, y);
      for (int c = 0; c < 3; ++c) sum[c] += w * h * p[c];
      area += w * h;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / area;
}

// Checks every pixel of the client against the references for the present level:
// the picture's own pixels at 100 %, the same pixel of the source for each square above
// (nearest neighbour), and below it the area average (within one of the floating-point
// reference, and bit for bit the whole picture scaled the way a fitted picture is).
void ExpectShownPixels(CShownPicture& shown, CDibImage& src) {
  const ShownPart part = shown.Render();
  ASSERT_NE(part.image, nullptr);
  const int sw = shown.ShownWidth(), sh = shown.ShownHeight();
  EXPECT_EQ(part.width, std::min(shown.ClientWidth() - part.dstX, sw - shown.PanX()));
  EXPECT_EQ(part.height, std::min(shown.ClientHeight() - part.dstY, sh - shown.PanY()));
  CDibImage whole;
  if (sw < src.GetWidth()) ASSERT_TRUE(ScaleAreaAverage(src, whole, sw, sh));
  int wrong = 0;
  double worst = 0;
  for (int y = part.dstY; y < part.dstY + part.height; ++y)
    for (int x = part.dstX; x < part.dstX + part.width; ++x) {
      const int X = shown.PanX() + x - part.dstX, Y = shown.PanY() + y - part.dstY;
      const BYTE* got = PartPixel(part, x, y);
      if (sw >= src.GetWidth()) {
        const int m = sw / src.GetWidth();
        const BYTE* want = src.GetPixelAddress(X / m, Y / m);
        wrong += std::memcmp(got, want, 3) != 0;
      } else {
        wrong += std::memcmp(got, whole.GetPixelAddress(X, Y), 3) != 0;
        double ref[3];
        AreaAverage(src, X, Y, sw, sh, ref);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - ref[c]));
      }
    }
  EXPECT_EQ(wrong, 0) << "at " << shown.Percent() << "%";
  EXPECT_LE(worst, 1.0) << "at " << shown.Percent() << "%";
}

TEST(ShownPicture, APictureOpensAtOneToOneFromTheTopLeft) {
  CDibImage src;
  MakePlaces(src, 300, 200);
  CShownPicture shown;
  shown.SetFitBox(100, 80);
  shown.SetClient(120, 90);
  shown.NewPicture(&src);
  EXPECT_EQ(shown.ShownWidth(), 300);
  EXPECT_EQ(shown.ShownHeight(), 200);
  EXPECT_EQ(shown.PanX(), 0);
  EXPECT_EQ(shown.PanY(), 0);
  EXPECT_EQ(shown.Percent(), 100);
  const ShownPart part = shown.Render();
  EXPECT_EQ(part.image, &src);  // its own pixels, no copy
  EXPECT_EQ(part.dstX, 0);
  EXPECT_EQ(part.width, 120);
  EXPECT_FALSE(shown.Zoomed());
  // Nothing asks the decode-ahead for a fitted copy.
  EXPECT_EQ(shown.ReadOptions(false), ViewOptions{});
}

TEST(ShownPicture, TheLadderHoldsTheFitLevelOneToOneAndWholeMultiplesAbove) {
  struct Case {
    int width, height, boxWidth, boxHeight;
    std::vector<int> expected;  // shown widths, smallest first
  };
  const Case cases[] = {
      // 64-box level 64, then 1/24 ... 3/4, the fit (250), 100 %, 2x ... 16x.
      {1000, 600, 250, 400, {64, 83, 125, 167, 250, 333, 500, 750, 1000, 2000, 3000, 4000, 6000, 8000, 12000, 16000}},
      // A portrait picture: the 64 box is reached by its height; the fit is 299 wide.
      {601, 1203, 1000, 600, {31, 38, 50, 75, 100, 150, 200, 299, 301, 451, 601, 1202, 1803, 2404, 3606, 4808, 7212, 9616}},
      // Smaller than the box and the 64 box: no level below 100 %.
      {50, 30, 400, 300, {50, 100, 150, 200, 300, 400, 600, 800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CDibImage src;
    MakePlaces(src, c.width, c.height);
    CShownPicture shown;
    shown.SetFitBox(c.boxWidth, c.boxHeight);
    shown.NewPicture(&src);
    EXPECT_EQ(shown.LadderWidths(), c.expected);
  }
}

TEST(ShownPicture, ZoomStepsAlongTheLadderAroundThePointUnderTheCursor) {
  CDibImage src;
  MakePlaces(src, 1000, 600);
  CShownPicture shown;
  shown.SetFitBox(250, 400);
  shown.SetClient(200, 150);
  shown.NewPicture(&src);
  shown.PanBy(300, 200);
  // The picture point under (50, 40) of the client stays there through every step,
  // within the rounding of one shown pixel, unless the pan met an edge.
  const int cx = 50, cy = 40;
  auto pointUnder = [&] {
    return std::pair<double, double>{(shown.PanX() + cx) * 1000.0 / shown.ShownWidth(),
                                     (shown.PanY() + cy) * 600.0 / shown.ShownHeight()};
  };
  const auto before = pointUnder();
  ASSERT_TRUE(shown.ZoomIn(cx, cy));
  EXPECT_EQ(shown.Percent(), 200);
  EXPECT_TRUE(shown.Zoomed());
  auto after = pointUnder();
  EXPECT_NEAR(after.first, before.first, 0.5);
  EXPECT_NEAR(after.second, before.second, 0.5);
  ASSERT_TRUE(shown.ZoomOut(cx, cy));
  ASSERT_TRUE(shown.ZoomOut(cx, cy));
  EXPECT_EQ(shown.ShownWidth(), 750);
  after = pointUnder();
  EXPECT_NEAR(after.first, before.first, 1000.0 / 750);
  EXPECT_NEAR(after.second, before.second, 600.0 / 450);
  // The ends of the ladder.
  while (shown.ZoomIn(cx, cy)) {
  }
  EXPECT_EQ(shown.Percent(), 1600);
  while (shown.ZoomOut(cx, cy)) {
  }
  EXPECT_EQ(shown.ShownWidth(), 64);
  EXPECT_EQ(shown.PanX(), 0);  // the whole picture is in the client
  // 100 % around the centre of what is shown, and the fit again.
  ASSERT_TRUE(shown.Actual());
  EXPECT_EQ(shown.Percent(), 100);
  EXPECT_EQ(shown.PanX(), 500 - 100);
  EXPECT_EQ(shown.PanY(), 300 - 75);
  ASSERT_TRUE(shown.Fit());
  EXPECT_EQ(shown.ShownWidth(), 250);
  EXPECT_EQ(shown.ShownHeight(), 150);
}

TEST(ShownPicture, PanStaysInsideThePicture) {
  CDibImage src;
  MakePlaces(src, 301, 203);
  CShownPicture shown;
  shown.SetClient(100, 70);
  shown.NewPicture(&src);
  EXPECT_FALSE(shown.PanBy(-10, -10));  // already at the top-left
  EXPECT_TRUE(shown.PanBy(1000, 1000));
  EXPECT_EQ(shown.PanX(), 201);
  EXPECT_EQ(shown.PanY(), 133);
  EXPECT_FALSE(shown.PanBy(5, 5));
  EXPECT_TRUE(shown.PanBy(-50, 0));
  EXPECT_EQ(shown.PanX(), 151);
  // A client that grows pulls the pan back inside.
  shown.SetClient(280, 200);
  EXPECT_EQ(shown.PanX(), 21);
  EXPECT_EQ(shown.PanY(), 3);
  // A picture smaller than the client does not pan.
  shown.SetClient(400, 300);
  EXPECT_FALSE(shown.PanBy(10, 10));
  EXPECT_EQ(shown.PanX(), 0);
}

TEST(ShownPicture, ASmallPictureIsNeverEnlargedToFit) {
  CDibImage src;
  MakePlaces(src, 40, 30);
  CShownPicture shown;
  shown.SetFitLarge(true);
  shown.SetFitBox(800, 600);
  shown.SetClient(800, 600);
  shown.NewPicture(&src);
  EXPECT_EQ(shown.ShownWidth(), 40);
  EXPECT_FALSE(shown.Fit());
  EXPECT_EQ(shown.ShownWidth(), 40);
  EXPECT_EQ(shown.Render().image, &src);
}

TEST(ShownPicture, FitLargeFitsANewPictureAndTakesTheCopyMadeAhead) {
  CDibImage src;
  MakePlaces(src, 400, 300);
  CShownPicture shown;
  shown.SetFitLarge(true);
  shown.SetFitBox(100, 100);
  shown.SetClient(100, 75);
  const ViewOptions options = shown.ReadOptions(true);
  EXPECT_TRUE(options.turnByExif);
  EXPECT_EQ(options.fitWidth, 100);
  EXPECT_EQ(options.fitHeight, 100);
  // The decode-ahead made the fitted copy: it is drawn as it is, not made again.
  ASSERT_TRUE(shown.Fitted().CreateReusing(100, 75, 24));
  std::memset(shown.Fitted().GetPixelAddress(0, 74), 0x5A, 3);
  shown.NewPicture(&src, true);
  EXPECT_EQ(shown.Percent(), 25);
  ShownPart part = shown.Render();
  ASSERT_EQ(part.image, &shown.Fitted());
  EXPECT_EQ(PartPixel(part, 0, 74)[0], 0x5A);
  // An effect's frame changed the picture: the copy is made again from it.
  shown.PixelsChanged();
  ExpectShownPixels(shown, src);
}

TEST(ShownPicture, EveryLevelShowsThePixelsOfItsReference) {
  // Odd sizes everywhere: the picture, the client, the pan.
  CDibImage src;
  MakePlaces(src, 157, 93);
  CShownPicture shown;
  shown.SetFitBox(71, 101);
  shown.SetClient(61, 47);
  shown.NewPicture(&src);
  while (shown.ZoomOut(0, 0)) {
  }
  for (;;) {
    SCOPED_TRACE(std::to_string(shown.ShownWidth()) + " wide");
    shown.PanBy(-100000, -100000);
    ExpectShownPixels(shown, src);
    shown.PanBy(13, 7);
    ExpectShownPixels(shown, src);
    shown.PanBy(100000, 100000);
    ExpectShownPixels(shown, src);
    if (!shown.ZoomIn(30, 20)) break;
  }
}

TEST(ShownPicture, FullScreenCentresASmallerPicture) {
  CDibImage src;
  MakePlaces(src, 400, 200);
  CShownPicture shown;
  shown.SetFullScreen(true);
  shown.SetFitBox(200, 150);
  shown.SetClient(200, 150);
  shown.NewPicture(&src);  // fitted although FitLarge is off
  EXPECT_EQ(shown.ShownWidth(), 200);
  EXPECT_EQ(shown.ShownHeight(), 100);
  ShownPart part = shown.Render();
  EXPECT_EQ(part.dstX, 0);
  EXPECT_EQ(part.dstY, 25);
  ExpectShownPixels(shown, src);
  ASSERT_TRUE(shown.ZoomOut(100, 75));
  part = shown.Render();
  EXPECT_EQ(part.dstX, (200 - shown.ShownWidth()) / 2);
  EXPECT_EQ(part.dstY, (150 - shown.ShownHeight()) / 2);
  ExpectShownPixels(shown, src);
}

TEST(ShownPicture, KeepZoomKeepsTheLevelAndTheRelativePanAcrossAStep) {
  CDibImage first, second;
  MakePlaces(first, 400, 300);
  MakePlaces(second, 800, 500);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "KeepZoom on" : "KeepZoom off");
    CShownPicture shown;
    shown.SetKeepZoom(keep);
    shown.SetClient(100, 80);
    shown.NewPicture(&first);
    ASSERT_TRUE(shown.ZoomIn(50, 40));
    ASSERT_TRUE(shown.PanBy(350 - shown.PanX(), 260 - shown.PanY()));
    // The client's centre at (400, 300) of 800 x 600: half way across and down.
    shown.NewPicture(&second);
    if (keep) {
      EXPECT_EQ(shown.Percent(), 200);
      EXPECT_EQ(shown.PanX(), 800 - 50);
      EXPECT_EQ(shown.PanY(), 500 - 40);
      EXPECT_TRUE(shown.Zoomed());
    } else {
      EXPECT_EQ(shown.Percent(), 100);
      EXPECT_EQ(shown.PanX(), 0);
      EXPECT_EQ(shown.PanY(), 0);
      EXPECT_FALSE(shown.Zoomed());
    }
    ExpectShownPixels(shown, second);
  }
  // A fit chosen with KeepZoom stays a fit, and the decode-ahead is asked for it.
  CShownPicture shown;
  shown.SetKeepZoom(true);
  shown.SetFitBox(200, 200);
  shown.SetClient(200, 200);
  shown.NewPicture(&first);
  EXPECT_EQ(shown.ReadOptions(false).fitWidth, 0);
  ASSERT_TRUE(shown.Fit());
  EXPECT_EQ(shown.ReadOptions(false).fitWidth, 200);
  shown.NewPicture(&second);
  EXPECT_EQ(shown.ShownWidth(), 200);
  EXPECT_EQ(shown.ShownHeight(), 125);
}

TEST(ShownPicture, NoPictureShowsNothing) {
  CShownPicture shown;
  shown.SetClient(100, 100);
  EXPECT_EQ(shown.Render().image, nullptr);
  EXPECT_FALSE(shown.ZoomIn(0, 0));
  EXPECT_FALSE(shown.Actual());
  EXPECT_FALSE(shown.Fit());
  CDibImage empty;
  shown.NewPicture(&empty);
  EXPECT_FALSE(shown.HasPicture());
  EXPECT_EQ(shown.Render().image, nullptr);
}

}  // namespace
