// Zoom, 1:1, fit, pan, full screen, the wheel and dropped files, through the running
// program: each command given by its key, the wheel or the mouse, and checked by the
// pixels on screen. The pictures' pixels name their place, so a wrong level or offset
// shows in every pixel.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/resource.h"
#include "tests/app/app_harness.h"

namespace {

using namespace app_test;
using testing_support::Bytes;

class ZoomTest : public RunningAppTest {};

// Pixel (x, y): blue and green the low bytes of x and y, red their high nibbles.
void PlaceColour(int x, int y, BYTE bgr[3]) {
  bgr[0] = static_cast<BYTE>(x);
  bgr[1] = static_cast<BYTE>(y);
  bgr[2] = static_cast<BYTE>(((x >> 8) & 15) | ((y >> 8) << 4));
}

// A 24-bit BMP of width x height whose pixels name their place.
Bytes PlaceBmp(int width, int height) {
  const int stride = (width * 3 + 3) & ~3;
  const int imageBytes = stride * height;
  Bytes file(54 + static_cast<std::size_t>(imageBytes), 0);
  auto put32 = [&](int at, std::uint32_t v) { std::memcpy(&file[static_cast<std::size_t>(at)], &v, 4); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  put32(34, static_cast<std::uint32_t>(imageBytes));
  for (int y = 0; y < height; ++y) {
    BYTE* row = &file[54 + static_cast<std::size_t>(height - 1 - y) * stride];
    for (int x = 0; x < width; ++x) PlaceColour(x, y, row + x * 3);
  }
  return file;
}

SIZE ClientSize() {
  const RECT rc = ClientRect(View());
  return {rc.right, rc.bottom};
}

// The view's client as it is on screen, painted afresh first unless `asDrawn`: blue,
// green, red, rows top first.
struct ScreenShot {
  int width = 0;
  int height = 0;
  Bytes bytes;
  const BYTE* At(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

ScreenShot Screen(bool asDrawn = false) {
  if (!asDrawn) ::RedrawWindow(View(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ScreenShot shot;
  const SIZE size = ClientSize();
  shot.width = size.cx;
  shot.height = size.cy;
  HDC screen = ::GetDC(View());
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = shot.width;
  bi.bmiHeader.biHeight = -shot.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC mem = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  ::BitBlt(mem, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY);
  ::GdiFlush();
  const std::size_t stride = (static_cast<std::size_t>(shot.width) * 3 + 3) & ~std::size_t{3};
  for (int y = 0; y < shot.height; ++y) {
    const BYTE* row = static_cast<const BYTE*>(bits) + stride * y;
    shot.bytes.insert(shot.bytes.end(), row, row + shot.width * 3);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::DeleteObject(bitmap);
  ::ReleaseDC(View(), screen);
  return shot;
}

// The picture place a screen pixel names.
POINT PlaceOf(const BYTE* bgr) { return {bgr[0] | ((bgr[2] & 15) << 8), bgr[1] | ((bgr[2] >> 4) << 8)}; }

// The pixels of the client showing the picture (width x height) enlarged m times (m = 1:
// its own pixels), each pixel a square, seen from (panX, panY) and drawn at (dx, dy),
// that are not picture pixel ((panX + x - dx) / m, (panY + y - dy) / m).
int WrongEnlarged(const ScreenShot& shot, int width, int height, int m, int panX, int panY, int dx = 0, int dy = 0) {
  int wrong = 0;
  for (int y = dy; y < shot.height; ++y)
    for (int x = dx; x < shot.width; ++x) {
      const int u = (panX + x - dx) / m, v = (panY + y - dy) / m;
      if (u >= width || v >= height) continue;
      BYTE want[3];
      PlaceColour(u, v, want);
      wrong += std::memcmp(shot.At(x, y), want, 3) != 0;
    }
  return wrong;
}

// The largest difference of the client from the picture scaled to shownWidth x
// shownHeight by area averaging (each pixel the average of the source under its
// square, in floating point), seen from (panX, panY).
double WorstFromAverage(const ScreenShot& shot, int pictureWidth, int pictureHeight, int shownWidth,
                        int shownHeight, int panX, int panY) {
  const double sx = static_cast<double>(pictureWidth) / shownWidth, sy = static_cast<double>(pictureHeight) / shownHeight;
  double worst = 0;
  for (int y = 0; y < std::min(shot.height, shownHeight - panY); ++y)
    for (int x = 0; x < std::min(shot.width, shownWidth - panX); ++x) {
      const double x0 = (panX + x) * sx, x1 = x0 + sx, y0 = (panY + y) * sy, y1 = y0 + sy;
      double sum[3] = {0, 0, 0}, area = 0;
      for (int v = static_cast<int>(y0); v < y1 && v < pictureHeight; ++v)
        for (int u = static_cast<int>(x0); u < x1 && u < pictureWidth; ++u) {
          const double a = (std::min<double>(u + 1, x1) - std::max<double>(u, x0)) *
                           (std::min<double>(v + 1, y1) - std::max<double>(v, y0));
          BYTE c[3];
          PlaceColour(u, v, c);
          for (int i = 0; i < 3; ++i) sum[i] += a * c[i];
          area += a;
        }
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(shot.At(x, y)[i] - sum[i] / area));
    }
  return worst;
}

std::wstring SizeText(int width, int height) {
  return std::to_wstring(width) + L"x" + std::to_wstring(height) + L" (24BPP)";
}

// Turns the wheel over client point (x, y) by `notches` (positive: away from the user).
void Wheel(int notches, bool ctrl, int x = 10, int y = 10) {
  POINT at{x, y};
  ::ClientToScreen(View(), &at);
  ::PostMessageW(View(), WM_MOUSEWHEEL, MAKEWPARAM(ctrl ? MK_CONTROL : 0, notches * WHEEL_DELTA),
                 MAKELPARAM(at.x, at.y));
  Pump();
}

TEST_F(ZoomTest, PlusMinusAndCtrlZeroShowEachLevelByItsPixels) {
  ASSERT_TRUE(OpenFile(m_dir.Write("places.bmp", PlaceBmp(300, 200))));
  // Opened as before: one to one from the top-left, no level in the size pane.
  EXPECT_EQ(PaneText(1), SizeText(300, 200));
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 1, 0, 0), 0);
  // + on the keypad: 200 %, the frame refitted around the picture.
  PressKey(VK_ADD);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 200%");
  EXPECT_EQ(ClientSize().cx, 600);
  EXPECT_EQ(ClientSize().cy, 400);
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 2, 0, 0), 0);
  // + on the main keyboard (with Shift, as it is typed): 300 %.
  PressKey(VK_OEM_PLUS, false, true);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 300%");
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 3, 0, 0), 0);
  // - twice (main keyboard, keypad): 200 %, 100 %; once more 75 %, area averaged.
  PressKey(VK_OEM_MINUS);
  PressKey(VK_SUBTRACT);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 100%");
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 1, 0, 0), 0);
  PressKey(VK_SUBTRACT);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 75%");
  ASSERT_EQ(ClientSize().cy, 150);
  EXPECT_LE(WorstFromAverage(Screen(), 300, 200, 225, 150, 0, 0), 1.0);
  // Ctrl+0: 100 % again.
  PressKey('0', true);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 100%");
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 1, 0, 0), 0);
}

TEST_F(ZoomTest, CtrlWheelZoomsAroundTheCursorAndArrowsAndDragPan) {
  // Larger than the screen at 200 %: the frame fills the work area and the picture pans.
  ASSERT_TRUE(OpenFile(m_dir.Write("places.bmp", PlaceBmp(1000, 700))));
  PressKey(VK_ADD);
  ASSERT_EQ(PaneText(1), SizeText(1000, 700) + L" 200%");
  const SIZE client = ClientSize();
  ASSERT_LT(client.cx, 2000);
  ASSERT_LT(client.cy, 1400);
  // The place under client (300, 200) stays under it through a notch in and one out.
  ScreenShot shot = Screen();
  const POINT before = PlaceOf(shot.At(300, 200));
  Wheel(+1, true, 300, 200);
  EXPECT_EQ(PaneText(1), SizeText(1000, 700) + L" 300%");
  ASSERT_EQ(ClientSize().cx, client.cx);
  shot = Screen();
  POINT after = PlaceOf(shot.At(300, 200));
  EXPECT_LE(std::abs(after.x - before.x), 1);
  EXPECT_LE(std::abs(after.y - before.y), 1);
  // Every pixel a 3 x 3 square of the picture, from the place at the top-left.
  const POINT topLeft = PlaceOf(shot.At(0, 0));
  // The top-left square shows k screen pixels, so 3 - k of it lie left of the client.
  int kx = 1, ky = 1;
  while (kx < 3 && PlaceOf(shot.At(kx, 0)).x == topLeft.x) ++kx;
  while (ky < 3 && PlaceOf(shot.At(0, ky)).y == topLeft.y) ++ky;
  EXPECT_EQ(WrongEnlarged(shot, 1000, 700, 3, topLeft.x * 3 + 3 - kx, topLeft.y * 3 + 3 - ky), 0);
  Wheel(-1, true, 300, 200);
  EXPECT_EQ(PaneText(1), SizeText(1000, 700) + L" 200%");
  after = PlaceOf(Screen().At(300, 200));
  EXPECT_LE(std::abs(after.x - before.x), 1);
  EXPECT_LE(std::abs(after.y - before.y), 1);

  // An arrow key moves what is shown by an eighth of the client (from the top-left,
  // away from the edges that stop it).
  for (int i = 0; i < 20; ++i) PressKey(VK_LEFT);
  for (int i = 0; i < 20; ++i) PressKey(VK_UP);
  shot = Screen();
  PressKey(VK_RIGHT);
  PressKey(VK_DOWN);
  ScreenShot moved = Screen();
  const int stepX = client.cx / 8, stepY = client.cy / 8;
  EXPECT_EQ(std::memcmp(moved.At(0, 0), shot.At(stepX, stepY), 3), 0);
  EXPECT_EQ(std::memcmp(moved.At(client.cx - 1 - stepX, client.cy - 1 - stepY), shot.At(client.cx - 1, client.cy - 1), 3),
            0);
  PressKey(VK_LEFT);
  PressKey(VK_UP);
  EXPECT_EQ(Screen().bytes, shot.bytes);

  // Dragging with the left button: the picture follows the mouse.
  shot = Screen();
  ::PostMessageW(View(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
  ::PostMessageW(View(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(150, 120));
  ::PostMessageW(View(), WM_LBUTTONUP, 0, MAKELPARAM(150, 120));
  Pump();
  moved = Screen();
  EXPECT_EQ(std::memcmp(moved.At(100, 100), shot.At(150, 130), 3), 0);
  // Never past the picture's edges.
  for (int i = 0; i < 20; ++i) PressKey(VK_LEFT);
  for (int i = 0; i < 20; ++i) PressKey(VK_UP);
  EXPECT_EQ(WrongEnlarged(Screen(), 1000, 700, 2, 0, 0), 0);
}

TEST_F(ZoomTest, FitShowsTheWholePictureAndWheelStepsThroughTheFolder) {
  const std::string first = m_dir.Write("a.bmp", PlaceBmp(2400, 1800));
  const std::string second = m_dir.Write("b.bmp", PlaceBmp(300, 200));
  ASSERT_TRUE(OpenFile(first));
  Command(ID_VIEW_FIT);
  const SIZE client = ClientSize();
  ASSERT_LT(client.cx, 2400);
  // The whole picture, as large as the work area lets it be, with its proportions.
  EXPECT_TRUE(std::abs(client.cx * 1800 - client.cy * 2400) <= 2400);
  const std::wstring pane = PaneText(1);
  EXPECT_EQ(pane.substr(0, SizeText(2400, 1800).size()), SizeText(2400, 1800));
  EXPECT_LE(WorstFromAverage(Screen(), 2400, 1800, client.cx, client.cy, 0, 0), 1.0);

  // The wheel without Ctrl: down is the next file, up the previous one.
  Wheel(-1, false);
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(second) + L"]");
  EXPECT_EQ(PaneText(1), SizeText(300, 200));  // a step starts over at 100 %
  Wheel(+1, false);
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(first) + L"]");
}

TEST_F(ZoomTest, KeepZoomKeepsTheLevelAcrossAStep) {
  const std::string first = m_dir.Write("a.bmp", PlaceBmp(300, 200));
  const std::string second = m_dir.Write("b.bmp", PlaceBmp(250, 150));
  EXPECT_FALSE(Doc()->KeepZoom());
  Command(ID_VIEW_KEEP_ZOOM);
  bool found = false;
  DWORD value = 0, size = sizeof value;
  found = ::RegGetValueA(HKEY_CURRENT_USER, "Software\\BRANTOVA\\Milaro\\Settings", "KeepZoom", RRF_RT_REG_DWORD,
                         nullptr, &value, &size) == ERROR_SUCCESS;
  EXPECT_TRUE(found);
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(OpenFile(first));
  PressKey(VK_ADD);
  PressKey(VK_SPACE);
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(second) + L"]");
  EXPECT_EQ(PaneText(1), SizeText(250, 150) + L" 200%");
  EXPECT_EQ(WrongEnlarged(Screen(), 250, 150, 2, 0, 0), 0);
  // Off again: the next step starts over at 100 %.
  Command(ID_VIEW_KEEP_ZOOM);
  PressKey(VK_BACK);
  EXPECT_EQ(PaneText(1), SizeText(300, 200));
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 1, 0, 0), 0);
}

TEST_F(ZoomTest, FullScreenCoversTheMonitorAndEscGivesTheFrameBack) {
  ASSERT_TRUE(OpenFile(m_dir.Write("places.bmp", PlaceBmp(300, 200))));
  const RECT frame = WindowRect(Frame());
  const RECT client = ClientRect(View());
  HMENU menu = ::GetMenu(Frame());
  const LONG style = ::GetWindowLongW(Frame(), GWL_STYLE);
  PressKey(VK_F11);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(Frame(), MONITOR_DEFAULTTONEAREST), &info));
  const RECT full = WindowRect(Frame());
  EXPECT_EQ(full.left, info.rcMonitor.left);
  EXPECT_EQ(full.top, info.rcMonitor.top);
  EXPECT_EQ(full.right, info.rcMonitor.right);
  EXPECT_EQ(full.bottom, info.rcMonitor.bottom);
  EXPECT_EQ(::GetMenu(Frame()), nullptr);
  EXPECT_FALSE(::IsWindowVisible(StatusBar()));
  EXPECT_EQ(::GetWindowLongW(Frame(), GWL_STYLE) & WS_CAPTION, 0);
  // The view is the whole monitor: the picture centred, black around it.
  const SIZE screen = ClientSize();
  EXPECT_EQ(screen.cx, info.rcMonitor.right - info.rcMonitor.left);
  EXPECT_EQ(screen.cy, info.rcMonitor.bottom - info.rcMonitor.top);
  ScreenShot shot = Screen();
  const int dx = (screen.cx - 300) / 2, dy = (screen.cy - 200) / 2;
  EXPECT_EQ(WrongEnlarged(shot, 300, 200, 1, 0, 0, dx, dy), 0);
  const BYTE black[3] = {0, 0, 0};
  EXPECT_EQ(std::memcmp(shot.At(0, 0), black, 3), 0);
  EXPECT_EQ(std::memcmp(shot.At(dx - 1, dy + 10), black, 3), 0);
  EXPECT_EQ(std::memcmp(shot.At(screen.cx - 1, screen.cy - 1), black, 3), 0);
  // Zoom works there too, centred.
  PressKey(VK_ADD);
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 2, 0, 0, (screen.cx - 600) / 2, (screen.cy - 400) / 2), 0);
  // Esc gives back exactly the frame there was.
  PressKey(VK_ESCAPE);
  const RECT back = WindowRect(Frame());
  EXPECT_EQ(back.left, frame.left);
  EXPECT_EQ(back.top, frame.top);
  EXPECT_EQ(back.right, frame.right);
  EXPECT_EQ(back.bottom, frame.bottom);
  EXPECT_EQ(ClientRect(View()).right, client.right);
  EXPECT_EQ(ClientRect(View()).bottom, client.bottom);
  EXPECT_EQ(::GetMenu(Frame()), menu);
  EXPECT_EQ(::GetWindowLongW(Frame(), GWL_STYLE), style);
  EXPECT_TRUE(::IsWindowVisible(StatusBar()));
  EXPECT_EQ(WrongEnlarged(Screen(), 300, 200, 1, 0, 0), 0);
  // Esc in a window does nothing.
  PressKey(VK_ESCAPE);
  EXPECT_EQ(WindowRect(Frame()).right, frame.right);
}

TEST_F(ZoomTest, ADroppedFileOrFolderOpens) {
  const std::string folder = (m_dir.path() / "dropped").string();
  ::CreateDirectoryA(folder.c_str(), nullptr);
  const std::string inside = m_dir.Write("dropped\\b.bmp", PlaceBmp(120, 80));
  m_dir.Write("dropped\\c.bmp", PlaceBmp(130, 80));
  const std::string single = m_dir.Write("one.bmp", PlaceBmp(100, 60));
  // What the shell hands a window that accepts files: a DROPFILES block with the paths.
  auto drop = [](const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& p : paths) list += p + '\0';
    list += '\0';
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* files = static_cast<DROPFILES*>(::GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), list.data(), list.size());
    ::GlobalUnlock(memory);
    ::PostMessageW(Frame(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    Pump();
  };
  drop({single, inside});
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(single) + L"]");
  EXPECT_EQ(WrongEnlarged(Screen(), 100, 60, 1, 0, 0), 0);
  drop({folder});
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(inside) + L"]");
  EXPECT_EQ(PaneText(1), SizeText(120, 80));
}

TEST_F(ZoomTest, AnEffectStartedWhileZoomedShowsItsFramesAtTheLevel) {
  ASSERT_TRUE(OpenFile(m_dir.Write("places.bmp", PlaceBmp(300, 200))));
  PressKey(VK_ADD);
  ASSERT_EQ(ClientSize().cx, 600);
  Command(ID_DEMO_TUNNEL);
  ASSERT_TRUE(PumpFrames(3)) << "no frames came";
  // What the last frame drew: a frame, not the picture, and every pixel of it a 2 x 2
  // square.
  const ScreenShot drawn = Screen(true);
  EXPECT_GT(WrongEnlarged(drawn, 300, 200, 2, 0, 0), 600 * 400 / 2);
  int notSquare = 0;
  for (int y = 0; y < 400; y += 2)
    for (int x = 0; x < 600; x += 2)
      notSquare += std::memcmp(drawn.At(x, y), drawn.At(x + 1, y), 3) != 0 ||
                   std::memcmp(drawn.At(x, y), drawn.At(x, y + 1), 3) != 0 ||
                   std::memcmp(drawn.At(x, y), drawn.At(x + 1, y + 1), 3) != 0;
  EXPECT_EQ(notSquare, 0);
  Command(ID_DEMO_STOP);
  EXPECT_EQ(PaneText(1), SizeText(300, 200) + L" 200%");
}

}  // namespace
