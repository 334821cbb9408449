// The program on a display of 192 DPI (Wine's LogPixels, set by dpi_test.sh before
// this test starts): per-monitor aware, it draws a picture one to one in device
// pixels and fits the frame around it, while the frame's minimum width, the status
// bar, the dialogs and the version dialog's link font are twice their 96-DPI sizes.
#include <gtest/gtest.h>

#include <string>

#include "app/resource.h"
#include "framework/dpi.h"
#include "tests/app/app_harness.h"

namespace {

using namespace app_test;

class DpiTest : public RunningAppTest {};

// The rows of blue pixels (the link's colour) in a window's client area.
int BlueRows(HWND hWnd) {
  RECT rc{};
  ::GetClientRect(hWnd, &rc);
  HDC window = ::GetDC(hWnd);
  int first = -1, last = -1;
  for (int y = 0; y < rc.bottom; ++y) {
    for (int x = 0; x < rc.right; ++x) {
      if (::GetPixel(window, x, y) == RGB(0, 0, 255)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  ::ReleaseDC(hWnd, window);
  return first < 0 ? 0 : last - first + 1;
}

TEST_F(DpiTest, TheProgramRunsPerMonitorAwareOnA192DpiDisplay) {
  EXPECT_EQ(framework::WindowDpi(Frame()), 192u);
  using GetContextFn = HANDLE(WINAPI*)();
  using AwarenessFn = int(WINAPI*)(HANDLE);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const auto getContext = reinterpret_cast<GetContextFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<AwarenessFn>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_TRUE(getContext && awareness);
  EXPECT_EQ(awareness(getContext()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

TEST_F(DpiTest, TheFrameStartsTwiceAsLarge) {
  const RECT rc = WindowRect(Frame());
  EXPECT_EQ(rc.right - rc.left, 640);
  EXPECT_EQ(rc.bottom - rc.top, 480);
}

TEST_F(DpiTest, APictureIsDrawnOneToOneAndTheFrameFitsIt) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("small.bmp", MakeBmp(100, 50))));
  Pump();
  RECT client{};
  ::GetClientRect(View(), &client);
  EXPECT_EQ(client.bottom, 50);  // the fit: the view is as high as the picture
  const RECT frame = WindowRect(Frame());
  EXPECT_EQ(frame.right - frame.left, 640);  // the minimum width, at 192 DPI
  ::UpdateWindow(View());
  HDC hDC = ::GetDC(View());
  for (const POINT p : {POINT{0, 0}, POINT{99, 0}, POINT{0, 49}, POINT{99, 49}, POINT{50, 25}}) {
    EXPECT_EQ(::GetPixel(hDC, p.x, p.y), Colour(p.x, p.y)) << p.x << "," << p.y;
  }
  // Past the picture's 100 columns the view shows its background, not a stretched picture.
  EXPECT_NE(::GetPixel(hDC, 100, 0), Colour(100, 0));
  EXPECT_NE(::GetPixel(hDC, 150, 10), Colour(150, 10));
  ::ReleaseDC(View(), hDC);
}

TEST_F(DpiTest, TheStatusBarsSizePaneIsTwiceAsWide) {
  RECT bar{};
  ::GetClientRect(StatusBar(), &bar);
  const RECT pane1 = PaneRect(1);
  EXPECT_NEAR(pane1.right - pane1.left, 200, 6);
  EXPECT_NEAR(pane1.right, bar.right, 6);
}

TEST_F(DpiTest, DialogsAndTheLinkFontScale) {
  LONG fontHeight = 0;
  int dialogWidth = 0, expectedWidth = 0, linkRows = 0;
  {
    DialogAnswerer answer([&](HWND dlg) {
      LOGFONTW font{};
      ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dlg, WM_GETFONT, 0, 0)), sizeof font, &font);
      fontHeight = font.lfHeight;
      RECT client{}, units{0, 0, 199, 77};
      ::GetClientRect(dlg, &client);
      ::MapDialogRect(dlg, &units);
      dialogWidth = client.right;
      expectedWidth = units.right;
      // Painted now: the dialog may not have had its first paint yet.
      ::RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      linkRows = BlueRows(::GetDlgItem(dlg, IDC_LINK));
      ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    ::PostMessageW(Frame(), WM_COMMAND, ID_APP_ABOUT, 0);
    Pump();
  }
  // 9 points at 192 DPI: 24 pixels; the dialog is laid out in units of that font.
  EXPECT_EQ(fontHeight, -24);
  EXPECT_EQ(dialogWidth, expectedWidth);
  // The link's letters reach down more than a 15-pixel font's cell allows.
  EXPECT_GT(linkRows, 15);
}

}  // namespace
