// The 表示 menu's two settings, through the running program: fitting large pictures to
// the monitor's work area, and turning photos by their Exif orientation.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/resource.h"
#include "image/jpeg_reader.h"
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

// A picture as the test holds it: blue, green, red samples, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<double> bgr;
  double* At(int x, int y) { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

Picture FromDib(CDibImage& dib) {
  Picture p{dib.GetWidth(), dib.GetHeight(), {}};
  p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    for (int i = 0; i < p.width * 3; ++i) p.bgr[static_cast<std::size_t>(y) * p.width * 3 + i] = row[i];
  }
  return p;
}

// The parts of `count` source pixels that each of `scaled` pixels covers, by area:
// pixel k covers [k * count / scaled, (k + 1) * count / scaled).
std::vector<std::vector<std::pair<int, double>>> Covered(int count, int scaled) {
  std::vector<std::vector<std::pair<int, double>>> parts(static_cast<std::size_t>(scaled));
  const double step = static_cast<double>(count) / scaled;
  for (int k = 0; k < scaled; ++k) {
    const double from = k * step, to = (k + 1) * step;
    for (int i = static_cast<int>(from); i < count && i < to; ++i) {
      const double part = std::min<double>(i + 1, to) - std::max<double>(i, from);
      if (part > 0) parts[static_cast<std::size_t>(k)].push_back({i, part / step});
    }
  }
  return parts;
}

// The picture scaled down to width x height by area averaging, in floating point: each
// pixel the average of the pixels its square covers, each weighted by the part of it
// inside the square.
Picture AreaAverage(Picture& source, int width, int height) {
  Picture out{width, height, std::vector<double>(static_cast<std::size_t>(width) * height * 3)};
  const auto across = Covered(source.width, width);
  const auto down = Covered(source.height, height);
  std::vector<double> row(static_cast<std::size_t>(width) * 3);
  for (int j = 0; j < height; ++j) {
    double* target = out.At(0, j);
    for (const auto& [y, wy] : down[static_cast<std::size_t>(j)]) {
      std::fill(row.begin(), row.end(), 0.0);
      for (int k = 0; k < width; ++k)
        for (const auto& [x, wx] : across[static_cast<std::size_t>(k)])
          for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(k) * 3 + c] += wx * source.At(x, y)[c];
      for (std::size_t i = 0; i < row.size(); ++i) target[i] += wy * row[i];
    }
  }
  return out;
}

// The largest difference between the screen's rows and a picture's.
double WorstDifference(const Bytes& screen, Picture& picture) {
  double worst = 0;
  for (std::size_t i = 0; i < picture.bgr.size(); ++i)
    worst = std::max(worst, std::fabs(screen[i] - picture.bgr[i]));
  return worst;
}

// How many of the screen's samples differ from a picture's by more than `by`.
int CountDifferent(const Bytes& screen, Picture& picture, double by) {
  int count = 0;
  for (std::size_t i = 0; i < picture.bgr.size(); ++i) count += std::fabs(screen[i] - picture.bgr[i]) > by;
  return count;
}

// A JPEG file decoded as stored, scaled down to width x height by the test.
Picture ScaledFile(const std::string& path, int width, int height) {
  CDibImage full;
  int w = 0, h = 0;
  EXPECT_TRUE(ReadJpegInto(path.c_str(), full, w, h, nullptr)) << path;
  Picture picture = FromDib(full);
  return AreaAverage(picture, width, height);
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

// The size pane of the large photo fitted to the work area of the tests' screen
// (1280 x 1024): the client is some 1270 pixels wide.
const std::wstring kLargeScaledText = sizeof(void*) == 8 ? L"6000x4000 (24BPP) 21%" : L"3000x2000 (24BPP) 42%";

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
  ASSERT_TRUE(ReadJpegInto(path.c_str(), full, w, h, nullptr));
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
  EXPECT_EQ(PaneText(1), kLargeScaledText);
  // Every pixel on screen is the picture scaled to the client by area averaging.
  Picture scaled = ScaledFile(path, client.cx, client.cy);
  EXPECT_LE(WorstDifference(Screen(client.cx, client.cy), scaled), 1.0);
  // The document keeps the whole picture: Copy puts it on the clipboard at full size.
  Command(ID_EDIT_COPY);
  const SIZE copied = ClipboardBitmapSize();
  EXPECT_EQ(copied.cx, kLargeWidth);
  EXPECT_EQ(copied.cy, kLargeHeight);
}

TEST_F(ViewSettingsTest, FitLargeShowsAnEffectsFramesScaled) {
  Command(ID_VIEW_FIT_LARGE);
  const std::string path = m_dir.Write("photo.jpg", LargeJpeg(kLargeWidth, kLargeHeight));
  ASSERT_TRUE(OpenFile(path));
  const SIZE client = ClientSize(View());
  ASSERT_LT(client.cx, kLargeWidth);
  Picture picture = ScaledFile(path, client.cx, client.cy);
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
  // Stopped, the client shows the frame the picture now holds, scaled down, and the
  // document keeps it at full size.
  Command(ID_DEMO_STOP);
  ASSERT_EQ(Doc()->m_pDib->GetWidth(), kLargeWidth);
  Picture held = FromDib(*Doc()->m_pDib);
  Picture lastFrame = AreaAverage(held, client.cx, client.cy);
  EXPECT_GT(CountDifferent(Screen(client.cx, client.cy, true), picture, 8), client.cx * client.cy / 2);
  EXPECT_LE(WorstDifference(Screen(client.cx, client.cy), lastFrame), 1.0);
  EXPECT_EQ(PaneText(1), kLargeScaledText);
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

// The steps' photos: upright 1800 x 1200 (larger than the screen either way up), a
// gradient and a checker that a turn or a mirror would change, stored the way a camera
// held as `o` stores it and tagged `o`.
constexpr int kStepWidth = 1800;
constexpr int kStepHeight = 1200;
// Their size pane when fitted to the tests' screen, every one upright.
constexpr wchar_t kStepFittedText[] = L"1800x1200 (24BPP) 70%";

Bytes StoredLargePhoto(int o) {
  const bool sideways = o >= 5;
  fixtures::JpegFixture f;
  f.width = sideways ? kStepHeight : kStepWidth;
  f.height = sideways ? kStepWidth : kStepHeight;
  f.samples.resize(static_cast<std::size_t>(f.width) * f.height * 3);
  std::uint8_t* p = f.samples.data();
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x, p += 3) {
      const POINT u = ShownAt(o, x, y, f.width, f.height);
      p[0] = static_cast<std::uint8_t>(u.x * 255 / kStepWidth);
      p[1] = static_cast<std::uint8_t>(u.y * 255 / kStepHeight);
      p[2] = static_cast<std::uint8_t>(((u.x / 150 + u.y / 100) % 2) * 200 + 20);
    }
  return fixtures::InsertApp1(fixtures::MakeJpeg(f), fixtures::ExifOrientationBlock(o));
}

// The file decoded as stored, turned upright by the test as its orientation `o` says,
// and scaled down to width x height.
Picture UprightScaled(const std::string& path, int o, int width, int height) {
  CDibImage stored;
  int w = 0, h = 0;
  EXPECT_TRUE(ReadJpegInto(path.c_str(), stored, w, h, nullptr)) << path;
  Picture s = FromDib(stored);
  Picture upright{o >= 5 ? s.height : s.width, o >= 5 ? s.width : s.height, std::vector<double>(s.bgr.size())};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const POINT u = ShownAt(o, x, y, s.width, s.height);
      std::copy_n(s.At(x, y), 3, upright.At(u.x, u.y));
    }
  return AreaAverage(upright, width, height);
}

// Stepping through a folder of such photos with both settings on, by the keys: each
// step shows the photo upright and fitted (the caption names it, the size pane says
// its upright size and the scale, the screen is the upright photo scaled down by area
// averaging). Forward with pauses between some steps (the next photo decoded ahead,
// and fitted beside the decode or after it), then back at once.
TEST_F(ViewSettingsTest, SteppingWithBothSettingsShowsEachPhotoUprightAndFitted) {
  const int orientations[] = {6, 1, 3, 8};
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i)
    paths.push_back(m_dir.Write("p" + std::to_string(i) + ".jpg", StoredLargePhoto(orientations[i])));
  // Written long ago, so that a photo decoded ahead is taken by the step.
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
    ASSERT_TRUE(testing_support::AgeFile(entry.path()));
  ASSERT_TRUE(testing_support::AgeFile(m_dir.path()));
  Command(ID_VIEW_FIT_LARGE);
  Command(ID_VIEW_AUTO_ROTATE);
  ASSERT_TRUE(Checked(ID_VIEW_FIT_LARGE));
  ASSERT_TRUE(Checked(ID_VIEW_AUTO_ROTATE));
  auto shows = [&](int i) {
    SCOPED_TRACE("p" + std::to_string(i) + ".jpg, orientation " + std::to_string(orientations[i]));
    EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(paths[i]) + L"]");
    EXPECT_EQ(PaneText(1), kStepFittedText);
    const SIZE client = ClientSize(View());
    ASSERT_EQ(client.cy, client.cx * kStepHeight / kStepWidth);
    Picture expected = UprightScaled(paths[i], orientations[i], client.cx, client.cy);
    EXPECT_LE(WorstDifference(Screen(client.cx, client.cy), expected), 1.0);
  };
  // Pumps until the photo decoded ahead is done, as a user pausing lets it.
  auto pause = [] { EXPECT_TRUE(PumpUntil(kDeadlineMs, [] { return !Doc()->Browser().Loader().PrefetchBusy(); })); };
  ASSERT_TRUE(OpenFile(paths[0]));
  shows(0);
  for (int i = 1; i < 4; ++i) {
    if (i != 2) pause();
    PressKey(VK_SPACE);
    shows(i);
  }
  for (int i = 2; i >= 0; --i) {
    PressKey(VK_BACK);
    shows(i);
  }
}

std::uint32_t Crc(const Bytes& typeAndData) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : typeAndData) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// `png` with an eXIf chunk holding `exif` (a TIFF header and its IFDs) after its header.
Bytes WithExifChunk(const Bytes& png, const Bytes& exif) {
  Bytes body = {'e', 'X', 'I', 'f'};
  body.insert(body.end(), exif.begin(), exif.end());
  Bytes chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(exif.size() >> shift));
  chunk.insert(chunk.end(), body.begin(), body.end());
  const std::uint32_t crc = Crc(body);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  Bytes out = png;
  out.insert(out.begin() + 8 + 25, chunk.begin(), chunk.end());  // after the signature and IHDR
  return out;
}

// AutoRotate turns JPEGs only: a PNG that carries an Exif orientation, and a BMP, are
// shown as they are stored, to the pixel.
TEST_F(ViewSettingsTest, AutoRotateLeavesPicturesOtherThanJpegAsTheyAre) {
  Command(ID_VIEW_AUTO_ROTATE);
  ASSERT_TRUE(Checked(ID_VIEW_AUTO_ROTATE));
  fixtures::PngFixture png;
  png.width = kUprightWidth;
  png.height = kUprightHeight;
  for (int y = 0; y < kUprightHeight; ++y)
    for (int x = 0; x < kUprightWidth; ++x) {
      const COLORREF c = Block(x, y);
      png.rows.insert(png.rows.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  for (const int o : {6, 3, 8}) {
    SCOPED_TRACE("PNG tagged " + std::to_string(o));
    const Bytes exif = fixtures::ExifOrientationBlock(o);
    // The chunk holds the TIFF data without the APP1 segment's "Exif\0\0".
    const std::string path = m_dir.Write("tagged" + std::to_string(o) + ".png",
                                         WithExifChunk(fixtures::MakePng(png), Bytes(exif.begin() + 6, exif.end())));
    ASSERT_TRUE(OpenFile(path));
    EXPECT_EQ(PaneText(1), SizeText(kUprightWidth, kUprightHeight));
    const Bytes screen = Screen(kUprightWidth, kUprightHeight);
    int wrong = 0;
    for (int y = 0; y < kUprightHeight; ++y)
      for (int x = 0; x < kUprightWidth; ++x) {
        const BYTE* bgr = &screen[(static_cast<std::size_t>(y) * kUprightWidth + x) * 3];
        wrong += RGB(bgr[2], bgr[1], bgr[0]) != Block(x, y);
      }
    EXPECT_EQ(wrong, 0);
  }
  ASSERT_TRUE(OpenFile(m_dir.Write("small.bmp", MakeBmp(60, 20))));
  EXPECT_EQ(PaneText(1), SizeText(60, 20));
  const Bytes screen = Screen(60, 20);
  int wrong = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const BYTE* bgr = &screen[(static_cast<std::size_t>(y) * 60 + x) * 3];
      wrong += RGB(bgr[2], bgr[1], bgr[0]) != Colour(x, y);
    }
  EXPECT_EQ(wrong, 0);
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
