// The 表示 menu's two settings, through the running program: fitting large pictures to
// the monitor's work area, and turning photos by their Exif orientation.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/resource.h"
#include "image/jpeg_reader.h"
#include "image/scale.h"
#include "tests/app/app_harness.h"
#include "tests/image/codec_fixtures.h"

namespace {

using namespace app_test;
using testing_support::Bytes;

class ViewSettingsTest : public RunningAppTest {};

// A DWORD of the profile's Settings section; -1 when absent.
long long SettingsDword(const char* entry) {
  DWORD value = 0, size = sizeof value;
  const std::string key = std::string("Software\\BRANTOVA\\Milaro\\") + kSettingsSection;
  if (::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), entry, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return -1;
  return value;
}

// Whether the 表示 menu shows its item checked, after the frame prepared the popup.
bool Checked(UINT id) {
  HMENU hMenu = ::GetSubMenu(::GetMenu(Frame()), 2);
  ::SendMessageW(Frame(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 2);
  return (::GetMenuState(hMenu, id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

RECT WorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(::MonitorFromWindow(Frame(), MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

SIZE ClientSize(HWND hWnd) {
  const RECT rc = ClientRect(hWnd);
  return {rc.right, rc.bottom};
}

// The view's client as it is on screen: blue, green, red rows, top first; painted
// afresh first unless `asDrawn` (then it is what was last drawn there).
Bytes Screen(int width, int height, bool asDrawn = false) {
  if (!asDrawn) ::RedrawWindow(View(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC screen = ::GetDC(View());
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  ::BitBlt(mem, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  ::GdiFlush();
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = static_cast<const BYTE*>(bits) + stride * y;
    out.insert(out.end(), row, row + width * 3);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::DeleteObject(bitmap);
  ::ReleaseDC(View(), screen);
  return out;
}

// The largest difference between the screen's rows and a picture's.
int WorstDifference(const Bytes& screen, CDibImage& picture) {
  int worst = 0;
  const int width = picture.GetWidth();
  for (int y = 0; y < picture.GetHeight(); ++y) {
    const BYTE* row = picture.GetPixelAddress(0, y);
    for (int i = 0; i < width * 3; ++i)
      worst = std::max(worst, std::abs(int{screen[static_cast<std::size_t>(y) * width * 3 + i]} - row[i]));
  }
  return worst;
}

// A photo-sized picture: gradients and a checker that a crop or a mirror would change.
Bytes LargeJpeg(int width, int height) {
  fixtures::JpegFixture f;
  f.width = width;
  f.height = height;
  f.samples.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* p = f.samples.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>(((x / (width / 12) + y / (height / 8)) % 2) * 200 + 20);
    }
  return fixtures::MakeJpeg(f);
}

// The 64-bit build uses a 24-megapixel photo; the 32-bit one, run under emulation, a
// quarter of it.
constexpr int kLargeWidth = sizeof(void*) == 8 ? 6000 : 3000;
constexpr int kLargeHeight = sizeof(void*) == 8 ? 4000 : 2000;

std::wstring SizeText(int width, int height) {
  return std::to_wstring(width) + L"x" + std::to_wstring(height) + L" (24BPP)";
}

TEST_F(ViewSettingsTest, BothSettingsStartOffAndLargePicturesShowOneToOne) {
  EXPECT_FALSE(Checked(ID_VIEW_FIT_LARGE));
  EXPECT_FALSE(Checked(ID_VIEW_AUTO_ROTATE));
  EXPECT_EQ(SettingsDword(kFitLargeEntry), -1);
  const std::string path = m_dir.Write("large.jpg", LargeJpeg(2000, 1500));
  ASSERT_TRUE(OpenFile(path));
  EXPECT_EQ(PaneText(1), SizeText(2000, 1500));
  // The picture's top-left, one to one.
  CDibImage full;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadJpeg(path.c_str(), full, w, h));
  const SIZE client = ClientSize(View());
  const Bytes screen = Screen(client.cx, client.cy);
  int worst = 0;
  for (int y = 0; y < client.cy; ++y)
    for (int x = 0; x < client.cx * 3; ++x)
      worst = std::max(worst, std::abs(int{screen[std::size_t(y) * client.cx * 3 + x]} - full.GetPixelAddress(0, y)[x]));
  EXPECT_LE(worst, 1);
}

TEST_F(ViewSettingsTest, FitLargeShowsTheWholePictureScaledInsideTheWorkArea) {
  Command(ID_VIEW_FIT_LARGE);
  EXPECT_TRUE(Checked(ID_VIEW_FIT_LARGE));
  EXPECT_EQ(SettingsDword(kFitLargeEntry), 1);
  const std::string path = m_dir.Write("photo.jpg", LargeJpeg(kLargeWidth, kLargeHeight));
  ASSERT_TRUE(OpenFile(path));
  const RECT work = WorkArea();
  RECT frame{};
  ::GetWindowRect(Frame(), &frame);
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  // The client is the scaled picture, as large as the work area allows along one side.
  const SIZE client = ClientSize(View());
  ASSERT_LT(client.cx, kLargeWidth);
  EXPECT_NEAR(static_cast<double>(client.cy) / client.cx, static_cast<double>(kLargeHeight) / kLargeWidth, 0.01);
  EXPECT_TRUE(frame.right - frame.left == work.right - work.left || frame.bottom - frame.top == work.bottom - work.top);
  EXPECT_EQ(PaneText(1), SizeText(kLargeWidth, kLargeHeight) + L" " +
                             std::to_wstring(ScalePercent(kLargeWidth, kLargeHeight, client.cx, client.cy)) + L"%");
  // Every pixel on screen is the picture scaled to the client by area averaging.
  CDibImage full, scaled;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadJpeg(path.c_str(), full, w, h));
  ASSERT_TRUE(ScaleAreaAverage(full, scaled, client.cx, client.cy));
  EXPECT_LE(WorstDifference(Screen(client.cx, client.cy), scaled), 1);
  // The document keeps the whole picture: Copy puts it on the clipboard at full size.
  Command(ID_EDIT_COPY);
  const SIZE copied = ClipboardBitmapSize();
  EXPECT_EQ(copied.cx, kLargeWidth);
  EXPECT_EQ(copied.cy, kLargeHeight);
}

// How many of the screen's samples differ from a picture's by more than `by`.
int CountDifferent(const Bytes& screen, CDibImage& picture, int by) {
  int count = 0;
  const int width = picture.GetWidth();
  for (int y = 0; y < picture.GetHeight(); ++y) {
    const BYTE* row = picture.GetPixelAddress(0, y);
    for (int i = 0; i < width * 3; ++i)
      count += std::abs(int{screen[static_cast<std::size_t>(y) * width * 3 + i]} - row[i]) > by;
  }
  return count;
}

TEST_F(ViewSettingsTest, FitLargeShowsAnEffectsFramesScaled) {
  Command(ID_VIEW_FIT_LARGE);
  const std::string path = m_dir.Write("photo.jpg", LargeJpeg(kLargeWidth, kLargeHeight));
  ASSERT_TRUE(OpenFile(path));
  const SIZE client = ClientSize(View());
  ASSERT_LT(client.cx, kLargeWidth);
  CDibImage full, picture;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadJpeg(path.c_str(), full, w, h));
  ASSERT_TRUE(ScaleAreaAverage(full, picture, client.cx, client.cy));
  // The tunnel moves every pixel of the picture at every frame.
  Command(ID_DEMO_TUNNEL);
  ASSERT_TRUE(PumpFrames(3)) << "no frames came";
  // What the last frame message drew: the whole client is a frame scaled, not the
  // picture as it was, nor a frame one to one.
  const Bytes drawn = Screen(client.cx, client.cy, true);
  EXPECT_GT(CountDifferent(drawn, picture, 8), client.cx * client.cy / 2);
  {
    CDibImage::FrameAccess frame(*Doc()->m_pDib);
    ASSERT_EQ(Doc()->m_shown.Fitted().GetWidth(), client.cx);
    ASSERT_EQ(Doc()->m_shown.Fitted().GetHeight(), client.cy);
    EXPECT_LE(WorstDifference(drawn, Doc()->m_shown.Fitted()), 1);
  }
  // Stopped, the client shows the frame the picture now holds, scaled by the same
  // scaler, and the document keeps it at full size.
  Command(ID_DEMO_STOP);
  ASSERT_EQ(Doc()->m_pDib->GetWidth(), kLargeWidth);
  CDibImage lastFrame;
  ASSERT_TRUE(ScaleAreaAverage(*Doc()->m_pDib, lastFrame, client.cx, client.cy));
  EXPECT_GT(CountDifferent(Screen(client.cx, client.cy, true), picture, 8), client.cx * client.cy / 2);
  EXPECT_LE(WorstDifference(Screen(client.cx, client.cy), lastFrame), 1);
  EXPECT_EQ(PaneText(1), SizeText(kLargeWidth, kLargeHeight) + L" " +
                             std::to_wstring(ScalePercent(kLargeWidth, kLargeHeight, client.cx, client.cy)) + L"%");
}

TEST_F(ViewSettingsTest, FitLargeLeavesASmallPictureOneToOne) {
  Command(ID_VIEW_FIT_LARGE);
  ASSERT_TRUE(OpenFile(m_dir.Write("small.bmp", MakeBmp(100, 50))));
  EXPECT_EQ(PaneText(1), SizeText(100, 50));
  EXPECT_EQ(ClientSize(View()).cy, 50);
  const Bytes screen = Screen(100, 50);
  for (const POINT p : {POINT{0, 0}, POINT{99, 0}, POINT{0, 49}, POINT{99, 49}, POINT{37, 21}}) {
    const BYTE* bgr = &screen[(static_cast<std::size_t>(p.y) * 100 + p.x) * 3];
    EXPECT_EQ(RGB(bgr[2], bgr[1], bgr[0]), Colour(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST_F(ViewSettingsTest, ChoosingFitLargeRefitsAtOnceAndSurvivesARestart) {
  ASSERT_TRUE(OpenFile(m_dir.Write("photo.jpg", LargeJpeg(kLargeWidth / 2, kLargeHeight / 2))));
  EXPECT_EQ(PaneText(1), SizeText(kLargeWidth / 2, kLargeHeight / 2));
  Command(ID_VIEW_FIT_LARGE);
  EXPECT_NE(PaneText(1), SizeText(kLargeWidth / 2, kLargeHeight / 2));
  EXPECT_EQ(PaneText(1).back(), L'%');
  EXPECT_LT(ClientSize(View()).cx, kLargeWidth / 2);
  Command(ID_VIEW_FIT_LARGE);
  EXPECT_EQ(PaneText(1), SizeText(kLargeWidth / 2, kLargeHeight / 2));
  EXPECT_EQ(SettingsDword(kFitLargeEntry), 0);
  Command(ID_VIEW_FIT_LARGE);
  Restart();
  EXPECT_TRUE(Checked(ID_VIEW_FIT_LARGE));
  EXPECT_FALSE(Checked(ID_VIEW_AUTO_ROTATE));
  ASSERT_TRUE(OpenFile(m_dir.path().string() + "\\photo.jpg"));
  EXPECT_EQ(PaneText(1).back(), L'%');
}

// The upright photo: 48 x 32, eight blocks of 16 x 16 in distinct colours, none of
// them mirrored or turned into another.
constexpr int kUprightWidth = 48;
constexpr int kUprightHeight = 32;
COLORREF Block(int x, int y) {
  static const COLORREF colours[2][3] = {{RGB(230, 30, 30), RGB(30, 200, 30), RGB(40, 40, 220)},
                                         {RGB(240, 240, 40), RGB(20, 20, 20), RGB(200, 60, 220)}};
  return colours[y / 16][x / 16];
}

// Stored pixel (x, y) of a file whose orientation is `o` shows at this place of the
// upright photo (the stored picture is width x height).
POINT ShownAt(int o, int x, int y, int width, int height) {
  switch (o) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {height - 1 - y, x};
    case 7: return {height - 1 - y, width - 1 - x};
    case 8: return {y, width - 1 - x};
    default: return {x, y};
  }
}

// The upright photo stored the way a camera held as `o` says stores it, tagged `o`.
Bytes StoredPhoto(int o) {
  const bool sideways = o >= 5;
  fixtures::JpegFixture f;
  f.width = sideways ? kUprightHeight : kUprightWidth;
  f.height = sideways ? kUprightWidth : kUprightHeight;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const POINT p = ShownAt(o, x, y, f.width, f.height);
      const COLORREF c = Block(p.x, p.y);
      f.samples.push_back(GetRValue(c));
      f.samples.push_back(GetGValue(c));
      f.samples.push_back(GetBValue(c));
    }
  return fixtures::InsertApp1(fixtures::MakeJpeg(f), fixtures::ExifOrientationBlock(o, o % 2 == 0));
}

TEST_F(ViewSettingsTest, AutoRotateShowsEveryOrientationUpright) {
  std::string paths[9];
  for (int o = 1; o <= 8; ++o) paths[o] = m_dir.Write("o" + std::to_string(o) + ".jpg", StoredPhoto(o));
  // Off: each file as stored, the sideways ones with their sides exchanged.
  for (int o = 1; o <= 8; ++o) {
    ASSERT_TRUE(OpenFile(paths[o]));
    EXPECT_EQ(PaneText(1), o >= 5 ? SizeText(kUprightHeight, kUprightWidth) : SizeText(kUprightWidth, kUprightHeight))
        << o;
  }
  // Turned on with the last one open: it is read again at once.
  Command(ID_VIEW_AUTO_ROTATE);
  EXPECT_TRUE(Checked(ID_VIEW_AUTO_ROTATE));
  EXPECT_EQ(SettingsDword(kAutoRotateEntry), 1);
  EXPECT_EQ(PaneText(1), SizeText(kUprightWidth, kUprightHeight));
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    ASSERT_TRUE(OpenFile(paths[o]));
    EXPECT_EQ(PaneText(1), SizeText(kUprightWidth, kUprightHeight));
    const Bytes screen = Screen(kUprightWidth, kUprightHeight);
    // The middle of each block, away from the compression's edges.
    for (int by = 0; by < 2; ++by)
      for (int bx = 0; bx < 3; ++bx) {
        const int x = bx * 16 + 8, y = by * 16 + 8;
        const BYTE* bgr = &screen[(static_cast<std::size_t>(y) * kUprightWidth + x) * 3];
        const COLORREF want = Block(x, y);
        EXPECT_NEAR(bgr[2], GetRValue(want), 12) << x << "," << y;
        EXPECT_NEAR(bgr[1], GetGValue(want), 12) << x << "," << y;
        EXPECT_NEAR(bgr[0], GetBValue(want), 12) << x << "," << y;
      }
  }
  // Off again: the open file is read again as stored.
  Command(ID_VIEW_AUTO_ROTATE);
  EXPECT_EQ(PaneText(1), SizeText(kUprightHeight, kUprightWidth));
  EXPECT_EQ(SettingsDword(kAutoRotateEntry), 0);
}

TEST_F(ViewSettingsTest, AutoRotateLeavesAPastedPictureAsItIs) {
  // A file tagged to be turned is open, then a picture wider than tall is pasted.
  ASSERT_TRUE(OpenFile(m_dir.Write("o6.jpg", StoredPhoto(6))));
  EXPECT_EQ(PaneText(1), SizeText(kUprightHeight, kUprightWidth));
  PutBitmap(60, 20, RGB(200, 40, 90));
  Command(ID_EDIT_PASTE);
  ASSERT_EQ(PaneText(1), SizeText(60, 20));
  const Bytes before = Pixels();
  // Turned on, and the program started again with it on: the pasted picture is
  // neither turned nor replaced by the file shown before it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "turned on" : "pasted after a restart");
    if (round == 0) {
      Command(ID_VIEW_AUTO_ROTATE);
    } else {
      Restart();
      PutBitmap(60, 20, RGB(200, 40, 90));
      Command(ID_EDIT_PASTE);
    }
    EXPECT_TRUE(Checked(ID_VIEW_AUTO_ROTATE));
    EXPECT_EQ(WindowText(Frame()), L" Milaro ");
    EXPECT_EQ(PaneText(1), SizeText(60, 20));
    EXPECT_EQ(Doc()->m_nWidth, 60);
    EXPECT_EQ(Doc()->m_nHeight, 20);
    EXPECT_EQ(ClientSize(View()).cy, 20);
    EXPECT_EQ(Pixels(), before);
  }
}

}  // namespace
