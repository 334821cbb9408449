// The plug-in directory dialog and the DEMO menu, driven through the real windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <vector>

#include "app/resource.h"
#include "effects/ripple_effect.h"
#include "tests/app/app_harness.h"
#include "tests/image/codec_fixtures.h"
#include "tests/plugins/testspi_files.h"

namespace {

using namespace app_test;
using testing_support::Bytes;
using testing_support::TempDir;

class ViewTest : public RunningAppTest {};

TEST_F(ViewTest, SettingsOkLoadsTheNewDirectorysPlugInsAtOnce) {
  const std::string before = Doc()->m_strSpiDir;
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install(spiDir, "pgm");
  const std::wstring wide = spiDir.wstring();

  EXPECT_EQ(Settings(wide.c_str(), IDOK), std::wstring(before.begin(), before.end()));
  EXPECT_EQ(Doc()->m_strSpiDir, spiDir.string());
  EXPECT_TRUE(Doc()->m_bPluginsLoaded);
  bool found = false;
  EXPECT_EQ(ReadProfileString(kSettingsSection, kSpiDirEntry, &found), spiDir.string());
  EXPECT_TRUE(found);
  const std::vector<std::wstring> filters = OpenDialogFilters();
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[3].rfind(L"PGM/PPM picture", 0), 0u);
  const std::string gray = m_dir.Write("g.pgm", testspi::Pgm(3, 2, Bytes(6, 9)));
  EXPECT_TRUE(Doc()->OpenPicture(gray));

  // The same directory again: written again, nothing new loaded, so the flag drops.
  EXPECT_EQ(Settings(nullptr, IDOK), wide);
  EXPECT_EQ(ReadProfileString(kSettingsSection, kSpiDirEntry, &found), spiDir.string());
  EXPECT_FALSE(Doc()->m_bPluginsLoaded);
  EXPECT_TRUE(Doc()->OpenPicture(gray));  // the plug-in stays loaded

  // An empty text is stored as it is.
  Settings(L"", IDOK);
  EXPECT_EQ(ReadProfileString(kSettingsSection, kSpiDirEntry, &found), "");
  EXPECT_TRUE(found);
  EXPECT_EQ(Doc()->m_strSpiDir, "");
}

TEST_F(ViewTest, SettingsCancelChangesNothingButStopsTheEffect) {
  const std::string before = Doc()->m_strSpiDir;
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("e.bmp", MakeBmp(40, 30))));
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  Settings(L"C:\\elsewhere", IDCANCEL);
  EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(Doc()->m_strSpiDir, before);
  bool found = true;
  ReadProfileString(kSettingsSection, kSpiDirEntry, &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(Doc()->m_bPluginsLoaded);
}

TEST_F(ViewTest, AProfileThatCannotBeWrittenIsReportedAndTheDirectoryStillUsed) {
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install(spiDir, "pgm");
  const std::wstring wide = spiDir.wstring();
  // A key name longer than the registry allows: every profile write fails.
  const std::string key = theApp.m_strRegistryKey;
  theApp.m_strRegistryKey = std::string(300, 'k');
  std::wstring text;
  // The message box comes while the settings dialog is ending.
  Settings(wide.c_str(), IDOK, [&](HWND dlg) {
    if (HWND box = WaitForDialog(::GetWindowThreadProcessId(dlg, nullptr), dlg, kDeadlineMs)) {
      text = WindowText(::GetDlgItem(box, 0xFFFF));
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  theApp.m_strRegistryKey = key;
  EXPECT_EQ(text, L"\u30ec\u30b8\u30b9\u30c8\u30ea\u3078\u306e\u767b\u9332\u306b\u5931\u6557\u3057\u307e\u3057\u305f\n");
  EXPECT_EQ(Doc()->m_strSpiDir, spiDir.string());
  EXPECT_TRUE(Doc()->m_bPluginsLoaded);
  bool found = true;
  ReadProfileString(kSettingsSection, kSpiDirEntry, &found);
  EXPECT_FALSE(found);
}

bool ShowsFps() {
  const std::wstring text = PaneText(0);
  return text.size() > 3 && text.compare(text.size() - 3, 3, L"fps") == 0;
}

TEST_F(ViewTest, DemoMenuStatesAndFramesUntilStop) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("d.bmp", MakeBmp(64, 48))));
  const UINT effects[] = {ID_DEMO_FIRE, ID_DEMO_RIPPLE, ID_DEMO_TUNNEL, ID_DEMO_LIFEGAME};
  for (UINT id : effects) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(ID_DEMO_STOP));
  const Bytes loaded = Pixels();

  for (UINT id : effects) {
    Command(id);
    for (UINT other : effects) EXPECT_FALSE(Enabled(other)) << id;
    EXPECT_TRUE(Enabled(ID_DEMO_STOP)) << id;
    // Ten frames and more arrive: the rate appears in pane 0.
    CMainFrame* frame = static_cast<CMainFrame*>(AfxGetMainWnd());
    frame->SetStatusText(0, "");
    EXPECT_TRUE(PumpUntil(10000, ShowsFps)) << id;
    Command(ID_DEMO_STOP);
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
    for (UINT other : effects) EXPECT_TRUE(Enabled(other)) << id;
    EXPECT_FALSE(Enabled(ID_DEMO_STOP)) << id;
  }
  // The last frame stays; the picture changed from the one loaded.
  const Bytes last = Pixels();
  EXPECT_NE(last, loaded);
  EXPECT_FALSE(PumpUntil(300, [&] { return Pixels() != last; })) << "a frame was written after Stop";
  Command(ID_DEMO_STOP);  // with no effect: nothing happens
  EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
}

// The close box while an effect runs: the view stops the effect as it goes, and the
// program's message loop still gets its quit message.
TEST_F(ViewTest, ClosingTheWindowWhileAnEffectRunsEndsTheProgram) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("q.bmp", MakeBmp(64, 48))));
  Command(ID_DEMO_RIPPLE);
  ASSERT_TRUE(PumpFrames(2));
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  ::PostMessageW(Frame(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntilQuit());
  EXPECT_EQ(Frame(), nullptr);
  m_running = false;
  theApp.ExitInstance();
}

TEST_F(ViewTest, AnotherEffectWhileOneRunsReplacesIt) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("r.bmp", MakeBmp(64, 48))));
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(PumpFrames(3));
  // Sent as a command although the menu item is disabled while one runs.
  Command(ID_DEMO_RIPPLE);
  EXPECT_NE(dynamic_cast<CRippleEffect*>(ViewObject()->m_effect.Get()), nullptr);
  static_cast<CMainFrame*>(AfxGetMainWnd())->SetStatusText(0, "");
  EXPECT_TRUE(PumpUntil(10000, ShowsFps));
}

// The rate in pane 0 is the rate of the frames the view drew: ten frames over the time
// from the effect's start to the tenth. The test times the same ten frames from outside
// (before the start to after the rate appeared: at least as long) and from inside
// (after the start to before the look that found the rate: at most as long), which
// bound the rate both ways.
TEST_F(ViewTest, TheRateShownIsTheRateOfTheFramesDrawn) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("f.bmp", MakeBmp(64, 48))));
  CMainFrame* frame = static_cast<CMainFrame*>(AfxGetMainWnd());
  frame->SetStatusText(0, "");
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const int framesBefore = FramesHandled();
  const Clock::time_point before = Clock::now();
  Command(ID_DEMO_LIFEGAME);
  const Clock::time_point started = Clock::now();
  Clock::time_point lastWithout = started;
  const bool shown = PumpUntil(kDeadlineMs, [&] {
    if (ShowsFps()) return true;
    lastWithout = Clock::now();
    return false;
  });
  const Clock::time_point after = Clock::now();
  ASSERT_TRUE(shown) << "no rate was shown";
  // Frames handled after the tenth in the same look count towards the next rate.
  EXPECT_EQ(FramesHandled() - framesBefore - ViewObject()->m_nFrameCount, 10)
      << "the rate came on another frame than the tenth";
  const std::wstring text = PaneText(0);
  Command(ID_DEMO_STOP);

  wchar_t* end = nullptr;
  const double rate = std::wcstod(text.c_str(), &end);
  ASSERT_EQ(std::wstring(end), L"fps") << "pane 0: " << std::string(text.begin(), text.end());
  // One decimal shown: up to 0.05 either way.
  EXPECT_GE(rate + 0.05, 10.0 / seconds(after - before));
  EXPECT_LE(rate - 0.05, 10.0 / seconds(lastWithout - started));
  EXPECT_GT(rate, 0.0);
}

// An 8-bit BMP of width x height, every pixel colour index 1.
Bytes EightBitBmp(int width, int height) {
  fixtures::BmpFixture f;
  f.width = width;
  f.height = height;
  f.bitCount = 8;
  f.rows = Bytes(f.Stride() * static_cast<std::size_t>(height), 1);
  return fixtures::MakeBmp(f);
}

TEST_F(ViewTest, TheRateIsShownOnEveryTenthFrameOnly) {
  // On an 8-bit picture the effect starts no worker, so the frames are the test's own.
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("gray.bmp", EightBitBmp(16, 8))));
  ASSERT_EQ(Doc()->m_pDib->m_nBitCount, 8);
  const Bytes loaded = Pixels();
  Command(ID_DEMO_TUNNEL);
  EXPECT_TRUE(ViewObject()->m_effect.HasEffect());  // running state, though no frame comes
  EXPECT_FALSE(Enabled(ID_DEMO_FIRE));
  EXPECT_TRUE(Enabled(ID_DEMO_STOP));
  CMainFrame* frame = static_cast<CMainFrame*>(AfxGetMainWnd());
  frame->SetStatusText(0, "x");
  EXPECT_FALSE(PumpFrames(1, 300)) << "a frame came";
  EXPECT_EQ(PaneText(0), L"x");
  EXPECT_EQ(Pixels(), loaded);

  // Frames as the current run's workers would post them.
  const WPARAM current = reinterpret_cast<WPARAM>(ViewObject()->m_effect.Get());
  const LPARAM run = static_cast<LPARAM>(ViewObject()->m_effect.Run());
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i <= 9; ++i) {
      ::SendMessageW(View(), WM_EFFECT_FRAME, current, run);
      EXPECT_EQ(PaneText(0), L"x") << i;
    }
    ::SendMessageW(View(), WM_EFFECT_FRAME, current, run);
    EXPECT_TRUE(ShowsFps());
    frame->SetStatusText(0, "x");
  }
  // A message naming another effect or another run is not a frame.
  for (int i = 0; i < 10; ++i) ::SendMessageW(View(), WM_EFFECT_FRAME, current + 8, run);
  for (int i = 0; i < 10; ++i) ::SendMessageW(View(), WM_EFFECT_FRAME, current, run - 1);
  EXPECT_EQ(PaneText(0), L"x");
  Command(ID_DEMO_STOP);
  EXPECT_TRUE(Enabled(ID_DEMO_FIRE));
}

TEST_F(ViewTest, AnEffectWithNoPictureRunsOnACanvasOfTheViewsSize) {
  ASSERT_EQ(Doc()->m_pDib->m_hBitmap, nullptr);
  RECT client{};
  ::GetClientRect(View(), &client);
  Command(ID_DEMO_LIFEGAME);
  ASSERT_NE(Doc()->m_pDib->m_hBitmap, nullptr);
  EXPECT_EQ(Doc()->m_pDib->GetWidth(), client.right);
  EXPECT_EQ(Doc()->m_pDib->GetHeight(), client.bottom);
  EXPECT_EQ(Doc()->m_pDib->m_nBitCount, 24);
  EXPECT_EQ(Doc()->m_strPath, "");
  static_cast<CMainFrame*>(AfxGetMainWnd())->SetStatusText(0, "");
  EXPECT_TRUE(PumpUntil(10000, ShowsFps));
  EXPECT_TRUE(Enabled(ID_EDIT_COPY));
}

}  // namespace
