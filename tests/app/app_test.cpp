// The Windows program, started in the test process and driven through its windows.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "app/resource.h"
#include "app/version.h"
#include "tests/app/app_harness.h"
#include "tests/plugins/testspi_files.h"

namespace {

using namespace app_test;
using testing_support::TempDir;

class AppTest : public RunningAppTest {
 protected:
  std::string WritePicture(const std::string& name, int width, int height, bool topDown = false) {
    return m_dir.Write(name, MakeBmp(width, height, topDown));
  }
};

// Enabled state of each item of a popup after the frame prepared it.
bool ItemEnabled(int popup, UINT id) {
  HMENU hMenu = ::GetSubMenu(::GetMenu(Frame()), popup);
  ::SendMessageW(Frame(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), popup);
  return !(::GetMenuState(hMenu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
}

TEST_F(AppTest, StartsAsAnEmptyWindowWithTwoEmptyPanes) {
  EXPECT_EQ(WindowText(Frame()), L" Milaro ");
  const RECT rc = WindowRect(Frame());
  EXPECT_EQ(rc.right - rc.left, 320);
  EXPECT_EQ(rc.bottom - rc.top, 240);
  ASSERT_NE(StatusBar(), nullptr);
  EXPECT_EQ(::SendMessageW(StatusBar(), SB_GETPARTS, 0, 0), 2);
  EXPECT_EQ(PaneText(0), L"");
  EXPECT_EQ(PaneText(1), L"");
  // Pane 1 is 100 pixels at the right; pane 0 takes the rest.
  const RECT bar = ClientRect(StatusBar());
  const RECT pane0 = PaneRect(0);
  const RECT pane1 = PaneRect(1);
  EXPECT_NEAR(pane1.right - pane1.left, 100, 4);
  EXPECT_NEAR(pane1.right, bar.right, 4);
  EXPECT_NEAR(pane0.right, pane1.left, 4);
  EXPECT_NE(::GetMenu(Frame()), nullptr);
  EXPECT_EQ(Doc()->m_strPath, "");
  ASSERT_NE(Doc()->m_pDib, nullptr);
  EXPECT_EQ(Doc()->m_pDib->m_hBitmap, nullptr);
  EXPECT_EQ(Doc()->m_strSpiDir, std::filesystem::current_path().string() + "\\spi");
}

TEST_F(AppTest, MenuPromptInPaneZeroThenIdleText) {
  HMENU file = ::GetSubMenu(::GetMenu(Frame()), 0);
  const struct {
    UINT id;
    const wchar_t* prompt;
  } cases[] = {
      {ID_FILE_OPEN_PICTURE, L"ファイルを開く"},
      {ID_FILE_RELOAD, L"ファイルを再読み込み"},
      {ID_APP_EXIT, L"ｱﾌﾟﾘｹｰｼｮﾝを終了"},
      {ID_DEMO_STOP, L"停止"},
      {ID_TOOLS_SETTINGS, L"環境設定"},
  };
  for (const auto& c : cases) {
    ::SendMessageW(Frame(), WM_MENUSELECT, MAKEWPARAM(c.id, MF_HILITE), reinterpret_cast<LPARAM>(file));
    EXPECT_EQ(PaneText(0), c.prompt) << c.id;
  }
  ::SendMessageW(Frame(), WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  EXPECT_EQ(PaneText(0), L" ");
}

TEST_F(AppTest, MenuItemStatesFollowTheUpdateHandlers) {
  EXPECT_TRUE(ItemEnabled(0, ID_FILE_OPEN_PICTURE));
  EXPECT_FALSE(ItemEnabled(0, ID_FILE_RELOAD));
  EXPECT_FALSE(ItemEnabled(0, ID_FILE_PREVIOUS));
  EXPECT_FALSE(ItemEnabled(0, ID_FILE_NEXT));
  EXPECT_TRUE(ItemEnabled(0, ID_APP_EXIT));
  EXPECT_TRUE(ItemEnabled(5, ID_APP_ABOUT));
  // A command that no target handles is disabled, in a menu and for its accelerator.
  EXPECT_FALSE(AfxGetMainWnd()->IsCommandEnabled(ID_FILE_SAVE));
  EXPECT_FALSE(AfxGetMainWnd()->IsCommandEnabled(ID_NEXT_PANE));
  EXPECT_TRUE(AfxGetMainWnd()->IsCommandEnabled(ID_FILE_NEW));

  ASSERT_TRUE(Doc()->OpenPicture(WritePicture("a.bmp", 10, 10)));
  EXPECT_TRUE(ItemEnabled(0, ID_FILE_RELOAD));
  EXPECT_TRUE(ItemEnabled(0, ID_FILE_PREVIOUS));
  EXPECT_TRUE(ItemEnabled(0, ID_FILE_NEXT));
}

TEST_F(AppTest, FitsTheFrameAroundASmallPicture) {
  const RECT before = WindowRect(Frame());
  const std::string path = WritePicture("Small.BMP", 100, 50);
  ASSERT_TRUE(Doc()->OpenPicture(path));
  Pump();
  const RECT after = WindowRect(Frame());
  EXPECT_EQ(after.right - after.left, 320);  // never narrower than 320 pixels
  EXPECT_EQ(ClientRect(View()).bottom, 50);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
  EXPECT_EQ(PaneText(1), L"100x50 (24BPP)");
  EXPECT_EQ(Doc()->m_nWidth, 100);
  EXPECT_EQ(Doc()->m_nHeight, 50);
}

TEST_F(AppTest, APictureLargerThanTheDesktopMakesTheFrameAsLargeAsTheDesktop) {
  RECT desktop{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  const int width = desktop.right - desktop.left + 200;
  const int height = desktop.bottom - desktop.top + 100;
  const RECT before = WindowRect(Frame());
  ASSERT_TRUE(Doc()->OpenPicture(WritePicture("large.bmp", width, height)));
  const RECT after = WindowRect(Frame());
  EXPECT_EQ(after.right - after.left, desktop.right - desktop.left);
  EXPECT_EQ(after.bottom - after.top, desktop.bottom - desktop.top);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

TEST_F(AppTest, ChoosesTheReaderByTheLowerCasedExtension) {
  const struct {
    const char* data;
    const char* name;
    const wchar_t* size;
  } cases[] = {
      {"small.jpg", "PHOTO.JPG", L"16x8 (24BPP)"},
      {"small.jpg", "Photo.Jpeg", L"16x8 (24BPP)"},
      {"small.png", "Shot.PNG", L"24x10 (24BPP)"},
  };
  for (const auto& c : cases) {
    const std::string path =
        m_dir.Write(c.name, testing_support::ReadAll(std::filesystem::current_path() / "data" / c.data));
    ASSERT_TRUE(Doc()->OpenPicture(path)) << c.name;
    EXPECT_EQ(PaneText(1), c.size) << c.name;
    EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
  }
  // A JPEG under a name the built-in readers do not claim goes to the plug-ins (none).
  const std::string other =
      m_dir.Write("photo.jpe", testing_support::ReadAll(std::filesystem::current_path() / "data" / "small.jpg"));
  EXPECT_FALSE(Doc()->OpenPicture(other));
}

TEST_F(AppTest, AFailedOpenChangesNothing) {
  const std::string good = WritePicture("good.bmp", 40, 30);
  ASSERT_TRUE(Doc()->OpenPicture(good));
  const std::wstring caption = WindowText(Frame());
  const std::string bad = m_dir.Write("bad.bmp", {'B', 'M', 1, 2, 3});
  EXPECT_FALSE(Doc()->OpenPicture(bad));
  EXPECT_FALSE(Doc()->OpenPicture((m_dir.path() / "missing.bmp").string()));
  EXPECT_EQ(WindowText(Frame()), caption);
  EXPECT_EQ(PaneText(1), L"40x30 (24BPP)");
  EXPECT_NE(Doc()->m_pDib->m_hBitmap, nullptr);
}

// Presses Ctrl+R and holds it: the accelerator acts on the press, and the view's
// release handling (which stops an effect) does not come.
void PressCtrlR() {
  BYTE state[256] = {};
  ::GetKeyboardState(state);
  state[VK_CONTROL] = 0x80;
  ::SetKeyboardState(state);
  ::PostMessageW(View(), WM_KEYDOWN, 'R', 1);
  Pump();
  state[VK_CONTROL] = 0;
  ::SetKeyboardState(state);
}

// Reload stops a running effect first. With no file open its accelerator is disabled:
// the effect on the view-sized canvas goes on. With a file open the same press stops
// the effect and reads the file again.
TEST_F(AppTest, ReloadRunsFromItsAcceleratorOnlyWhileAFileIsOpen) {
  Command(ID_DEMO_LIFEGAME);
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  PressCtrlR();
  EXPECT_TRUE(ViewObject()->m_effect.HasEffect()) << "Reload ran with no file open";
  EXPECT_TRUE(PumpFrames(2)) << "the effect no longer makes frames";
  Command(ID_DEMO_STOP);

  const std::string path = WritePicture("r.bmp", 30, 20);
  ASSERT_TRUE(Doc()->OpenPicture(path));
  EXPECT_EQ(PaneText(1), L"30x20 (24BPP)");
  WritePicture("r.bmp", 60, 25);
  Command(ID_DEMO_LIFEGAME);
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  PressCtrlR();
  EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(PaneText(1), L"60x25 (24BPP)");
  EXPECT_EQ(Doc()->m_nWidth, 60);
}

TEST_F(AppTest, CtrlSAndTheUnhandledAcceleratorsDoNothing) {
  const std::string path = WritePicture("s.bmp", 30, 20);
  ASSERT_TRUE(Doc()->OpenPicture(path));
  const auto bytes = testing_support::ReadAll(path);
  const auto time = std::filesystem::last_write_time(path);
  const std::wstring caption = WindowText(Frame());
  const RECT rc = WindowRect(Frame());

  PressKey('S', true);
  PressKey('X', true);
  PressKey('Z', true);
  PressKey(VK_F6);
  PressKey(VK_F6, false, true);
  PressKey(VK_DELETE, false, true);

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(testing_support::ReadAll(path), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(path), time);
  EXPECT_EQ(WindowText(Frame()), caption);
  const RECT after = WindowRect(Frame());
  EXPECT_EQ(after.right - after.left, rc.right - rc.left);
  EXPECT_EQ(::FindWindowW(L"#32770", nullptr), nullptr);  // and no message was shown
}

TEST_F(AppTest, NewEmptiesThePictureAndKeepsTheFrame) {
  const std::string path = WritePicture("n.bmp", 120, 80);
  ASSERT_TRUE(Doc()->OpenPicture(path));
  const RECT rc = WindowRect(Frame());
  PressKey('N', true);
  EXPECT_EQ(Doc()->m_pDib->m_hBitmap, nullptr);
  const RECT after = WindowRect(Frame());
  EXPECT_EQ(after.right - after.left, rc.right - rc.left);
  EXPECT_EQ(after.bottom - after.top, rc.bottom - rc.top);
  // The path stays the document's, so the caption keeps it and Reload brings it back.
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
  PressKey('R', true);
  EXPECT_NE(Doc()->m_pDib->m_hBitmap, nullptr);
}

// Sent as commands: a key press would stop the effect by its own release.
TEST_F(AppTest, CommandsThatReplaceThePictureStopTheEffectFirst) {
  const std::string path = WritePicture("e.bmp", 80, 60);
  ASSERT_TRUE(Doc()->OpenPicture(path));
  const struct {
    UINT command;
    const wchar_t* size;
  } cases[] = {{ID_FILE_RELOAD, L"80x60 (24BPP)"}, {ID_FILE_NEW, L"80x60 (24BPP)"}};
  for (const auto& c : cases) {
    if (!Doc()->m_pDib->m_hBitmap) {
      ASSERT_TRUE(Doc()->OpenPicture(path));
    }
    Command(ID_DEMO_FIRE);
    ASSERT_TRUE(PumpFrames(3)) << "no frames came";
    Command(c.command);
    EXPECT_FALSE(ViewObject()->m_effect.HasEffect()) << c.command;
    EXPECT_EQ(PaneText(1), c.size);
  }
  EXPECT_EQ(Doc()->m_pDib->m_hBitmap, nullptr);  // New emptied the picture after the stop
  Pump();
}

TEST_F(AppTest, TheViewShowsThePictureAtItsTopLeft) {
  ASSERT_TRUE(Doc()->OpenPicture(WritePicture("d.bmp", 64, 48)));
  ::UpdateWindow(View());
  HDC hDC = ::GetDC(View());
  for (const POINT p : {POINT{0, 0}, POINT{63, 0}, POINT{10, 47}, POINT{33, 21}}) {
    EXPECT_EQ(::GetPixel(hDC, p.x, p.y), Colour(p.x, p.y)) << p.x << "," << p.y;
  }
  ::ReleaseDC(View(), hDC);
}

// A part of the client painted again (as when a window over it goes away) shows the
// picture's own pixels there, whichever order the file stores its rows in: only that
// part is drawn, by the system's drawing of a part of a picture.
TEST_F(AppTest, APartPaintedAgainShowsThePicturesPixelsThere) {
  constexpr int kWidth = 120, kHeight = 90;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    ASSERT_TRUE(Doc()->OpenPicture(WritePicture(topDown ? "top.bmp" : "bottom.bmp", kWidth, kHeight, topDown)));
    ::UpdateWindow(View());
    // The part covered: something else is drawn there first.
    const RECT part{30, 12, 75, 41};
    HDC hDC = ::GetDC(View());
    ::FillRect(hDC, &part, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ASSERT_EQ(::GetPixel(hDC, 40, 20), RGB(0, 0, 0));
    ::InvalidateRect(View(), &part, FALSE);
    ::UpdateWindow(View());
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (::GetPixel(hDC, x, y) != Colour(x, y) && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
    ::ReleaseDC(View(), hDC);
  }
}

TEST_F(AppTest, VersionDialogShowsTheTexts) {
  std::wstring caption, version, copyright, link;
  {
    DialogAnswerer answer([&](HWND dlg) {
      caption = WindowText(dlg);
      version = WindowText(::GetDlgItem(dlg, IDC_VERSION));
      copyright = WindowText(::GetDlgItem(dlg, IDC_COPYRIGHT));
      link = WindowText(::GetDlgItem(dlg, IDC_LINK));
      ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    ::PostMessageW(Frame(), WM_COMMAND, ID_APP_ABOUT, 0);
    Pump();
  }
  EXPECT_EQ(caption, L"Milaroのﾊﾞｰｼﾞｮﾝ情報");
  EXPECT_EQ(version, L"Milaro Ver 0.1");
  EXPECT_EQ(version, L"Milaro Ver " + std::to_wstring(MILARO_VERSION_MAJOR) + L"." + std::to_wstring(MILARO_VERSION_MINOR));
  EXPECT_FALSE(copyright.empty());
  EXPECT_EQ(link.rfind(L"https://", 0), 0u);
}

// The version resource carries the project's version, in numbers and in its texts.
TEST_F(AppTest, TheVersionResourceCarriesTheProjectVersion) {
  wchar_t module[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  DWORD ignored = 0;
  std::vector<BYTE> block(::GetFileVersionInfoSizeW(module, &ignored));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(::GetFileVersionInfoW(module, 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(MILARO_VERSION_MINOR, MILARO_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, MILARO_VERSION_PATCH)));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  const std::wstring text = std::to_wstring(MILARO_VERSION_MAJOR) + L", " + std::to_wstring(MILARO_VERSION_MINOR) +
                            L", " + std::to_wstring(MILARO_VERSION_PATCH) + L", 0";
  for (const wchar_t* name : {L"\\StringFileInfo\\041104b0\\FileVersion", L"\\StringFileInfo\\041104b0\\ProductVersion"}) {
    wchar_t* value = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), name, reinterpret_cast<void**>(&value), &size)) << name;
    EXPECT_EQ(std::wstring(value), text) << name;
  }
}

TEST_F(AppTest, OpensAPictureThroughTheOpenDialog) {
  const std::string path = WritePicture("Dialog.bmp", 90, 40);
  const std::vector<std::wstring> filters = DriveOpenDialog([] { PressKey('O', true); }, std::wstring(path.begin(), path.end()));
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
  EXPECT_EQ(PaneText(1), L"90x40 (24BPP)");
  // Without plug-ins: the fixed all-files entry, the built-in formats, all files again.
  const std::vector<std::wstring> expected = {L"全ファイル(*.*)", L"画像ﾌｧｲﾙ(jpg;png;bmp)", L"全ﾌｧｲﾙ(*.*)"};
  EXPECT_EQ(filters, expected);
}

TEST_F(AppTest, OtherFormatsOpenThroughThePlugInsOfTheProfilesDirectory) {
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install(spiDir, "pgm");
  RestartWithPlugInFolder(spiDir.string());
  EXPECT_TRUE(Doc()->m_bPluginsLoaded);

  const std::string path = m_dir.Write("Gray.PGM", testspi::Pgm(7, 5, testing_support::Bytes(35, 0x80)));
  ASSERT_TRUE(Doc()->OpenPicture(path));
  EXPECT_EQ(PaneText(1), L"7x5 (24BPP)");
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
  // A built-in extension is never offered to the plug-ins.
  EXPECT_FALSE(Doc()->OpenPicture(m_dir.Write("gray.bmp", testspi::Pgm(7, 5, testing_support::Bytes(35, 0)))));

  // With plug-ins loaded the built-in entry is followed by the plug-ins' own.
  const std::vector<std::wstring> filters = DriveOpenDialog([] { PressKey('O', true); });
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0], L"全ファイル(*.*)");
  EXPECT_EQ(filters[1], L"画像ﾌｧｲﾙ(jpg;png;bmp)");
  EXPECT_EQ(filters[2], L"SUSIE Plugin対応画像ファイル");
  EXPECT_EQ(filters[3].rfind(L"PGM/PPM picture", 0), 0u);
  EXPECT_EQ(PaneText(1), L"7x5 (24BPP)");  // cancelled: nothing changed
}

TEST_F(AppTest, MessageBoxesCarryTheTitleAndTheExclamationIcon) {
  std::wstring caption, text;
  bool icon = false;
  {
    DialogAnswerer answer([&](HWND dlg) {
      caption = WindowText(dlg);
      text = WindowText(::GetDlgItem(dlg, 0xFFFF));
      for (int id : {20, 1088}) {  // the icon's control on Windows and on Wine
        HWND control = ::GetDlgItem(dlg, id);
        if (control && ::IsWindowVisible(control) && ::SendMessageW(control, STM_GETICON, 0, 0)) icon = true;
      }
      ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(AfxMessageBox("レジストリへの登録に失敗しました\n", MB_OK), IDOK);
  }
  EXPECT_EQ(caption, L"Milaro");
  EXPECT_EQ(text, L"レジストリへの登録に失敗しました\n");
  EXPECT_TRUE(icon);
}

TEST_F(AppTest, AFileDroppedOnTheFrameOpensAndEntersTheRecentFileList) {
  const std::string path = WritePicture("drop.bmp", 50, 20);
  // A DROPFILES block with one ANSI name, as the shell hands it over.
  const std::size_t size = sizeof(DROPFILES) + path.size() + 2;
  HGLOBAL hDrop = ::GlobalAlloc(GHND, size);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(hDrop));
  drop->pFiles = sizeof(DROPFILES);
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), path.c_str(), path.size());
  ::GlobalUnlock(hDrop);
  ::SendMessageW(Frame(), WM_DROPFILES, reinterpret_cast<WPARAM>(hDrop), 0);
  EXPECT_EQ(PaneText(1), L"50x20 (24BPP)");
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");

  Quit();
  bool found = false;
  EXPECT_EQ(ReadProfileString("Recent File List", "File1", &found), path);
  EXPECT_TRUE(found);
  EXPECT_EQ(CountProfileValues("Recent File List"), 1);
}

// A name relative to the current directory (a command line typed in a folder, a
// drop) becomes a full path: caption, document and recent-file list agree, and
// Reload still reads the same file after the current directory changed.
TEST_F(AppTest, ARelativeNameOpensAsAFullPath) {
  const std::string path = WritePicture("rel.bmp", 30, 10);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(m_dir.path());
  HGLOBAL hDrop = ::GlobalAlloc(GHND, sizeof(DROPFILES) + 9);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(hDrop));
  drop->pFiles = sizeof(DROPFILES);
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), "rel.bmp", 7);
  ::GlobalUnlock(hDrop);
  ::SendMessageW(Frame(), WM_DROPFILES, reinterpret_cast<WPARAM>(hDrop), 0);
  std::filesystem::current_path(previous);
  EXPECT_EQ(PaneText(1), L"30x10 (24BPP)");
  EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");

  m_dir.Write("rel.bmp", MakeBmp(40, 12));
  Command(ID_FILE_RELOAD);
  EXPECT_EQ(PaneText(1), L"40x12 (24BPP)");

  Quit();
  bool found = false;
  EXPECT_EQ(ReadProfileString("Recent File List", "File1", &found), path);
}

TEST_F(AppTest, ARunWithoutOpenByNameLeavesNoRecentFilesAndWritesNoSettings) {
  ASSERT_TRUE(Doc()->OpenPicture(WritePicture("p.bmp", 10, 10)));
  Quit();
  EXPECT_EQ(CountProfileValues("Recent File List"), 0);
  EXPECT_EQ(CountProfileValues("Settings"), 0);  // neither SPIDir nor PreviewPages
}

TEST_F(AppTest, TheRecentFileListKeepsFourEntriesAcrossRuns) {
  for (int i = 0; i < 5; ++i) {
    const std::string path = WritePicture("m" + std::to_string(i) + ".bmp", 10, 10);
    theApp.OpenDocumentFile(path.c_str());
  }
  Quit();
  EXPECT_EQ(CountProfileValues("Recent File List"), 4);
  bool found = false;
  EXPECT_EQ(ReadProfileString("Recent File List", "File1", &found), (m_dir.path() / "m4.bmp").string());
  EXPECT_EQ(ReadProfileString("Recent File List", "File4", &found), (m_dir.path() / "m1.bmp").string());
}

// The program takes no library from the current directory (a folder of pictures
// may hold anything): after start-up a library found only there does not load.
TEST_F(AppTest, NoLibraryIsLoadedFromTheCurrentDirectory) {
  const std::filesystem::path planted =
      std::filesystem::path(MILARO_TESTSPI_DIR) / "spidep-planted" / "spidep.dll";
  ASSERT_TRUE(std::filesystem::exists(planted));
  std::filesystem::copy_file(planted, m_dir.path() / "spidep.dll");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(m_dir.path());
  HMODULE module = ::LoadLibraryA("spidep.dll");
  std::filesystem::current_path(previous);
  EXPECT_EQ(module, nullptr);
  if (module) ::FreeLibrary(module);
}

// A key with its modifiers, as a menu text names it and the accelerator table holds it.
struct Shortcut {
  BYTE modifiers;  // FCONTROL, FSHIFT, FALT
  WORD key;        // virtual key
  bool operator==(const Shortcut&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shortcut& s) {
  out << ((s.modifiers & FCONTROL) ? "Ctrl+" : "") << ((s.modifiers & FSHIFT) ? "Shift+" : "")
      << ((s.modifiers & FALT) ? "Alt+" : "");
  if ((s.key >= 'A' && s.key <= 'Z') || (s.key >= '0' && s.key <= '9')) return out << static_cast<char>(s.key);
  return out << "virtual key " << s.key;
}

// "Ctrl+O", "Ctrl+Shift+7": modifiers, then a letter or a digit; or a key named alone:
// "+" and "-" (the keypad's), "F11".
bool ParseShortcut(const std::wstring& text, Shortcut* out) {
  const std::pair<const wchar_t*, WORD> alone[] = {{L"+", VK_ADD}, {L"-", VK_SUBTRACT}, {L"F11", VK_F11}};
  for (const auto& [name, vk] : alone) {
    if (text == name) {
      *out = Shortcut{0, vk};
      return true;
    }
  }
  Shortcut shortcut{0, 0};
  std::size_t start = 0;
  for (std::size_t plus; (plus = text.find(L'+', start)) != std::wstring::npos; start = plus + 1) {
    const std::wstring modifier = text.substr(start, plus - start);
    if (modifier == L"Ctrl") {
      shortcut.modifiers |= FCONTROL;
    } else if (modifier == L"Shift") {
      shortcut.modifiers |= FSHIFT;
    } else if (modifier == L"Alt") {
      shortcut.modifiers |= FALT;
    } else {
      return false;
    }
  }
  const std::wstring key = text.substr(start);
  if (key.size() != 1 || !((key[0] >= L'A' && key[0] <= L'Z') || (key[0] >= L'0' && key[0] <= L'9'))) return false;
  shortcut.key = key[0];
  *out = shortcut;
  return true;
}

// Every item of a menu and its popups with the command it sends.
void MenuItems(HMENU hMenu, std::vector<std::pair<UINT, std::wstring>>* items) {
  for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
    if (HMENU popup = ::GetSubMenu(hMenu, i)) {
      MenuItems(popup, items);
      continue;
    }
    wchar_t text[256] = {};
    ::GetMenuStringW(hMenu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    items->emplace_back(::GetMenuItemID(hMenu, i), text);
  }
}

// The shortcut texts of the menu (after the tab, separated by commas) and the
// accelerator table are two records of one fact: they must agree both ways. A
// bracketed key ("[BS]", "[SP]") is a plain key the view acts on when it is released,
// never an accelerator.
TEST(Resources, EveryShortcutInTheMenuIsTheAcceleratorOfItsCommand) {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HMENU hMenu = ::LoadMenuW(module, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(hMenu, nullptr);
  std::vector<std::pair<UINT, std::wstring>> items;
  MenuItems(hMenu, &items);
  ::DestroyMenu(hMenu);
  ASSERT_FALSE(items.empty());
  HACCEL hAccel = ::LoadAcceleratorsW(module, MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_NE(hAccel, nullptr);
  std::vector<ACCEL> table(static_cast<std::size_t>(::CopyAcceleratorTableW(hAccel, nullptr, 0)));
  ASSERT_FALSE(table.empty());
  ::CopyAcceleratorTableW(hAccel, table.data(), static_cast<int>(table.size()));
  const auto inTable = [&](const Shortcut& s, UINT id) {
    return std::any_of(table.begin(), table.end(), [&](const ACCEL& a) {
      return (a.fVirt & FVIRTKEY) && a.cmd == id && Shortcut{static_cast<BYTE>(a.fVirt & (FCONTROL | FSHIFT | FALT)), a.key} == s;
    });
  };
  const struct {
    const wchar_t* name;
    WORD key;
  } plainKeys[] = {{L"[BS]", VK_BACK}, {L"[SP]", VK_SPACE}};

  std::map<UINT, std::vector<Shortcut>> named;  // the shortcuts each menu command names
  for (const auto& [id, text] : items) {
    named[id];
    const std::size_t tab = text.find(L'\t');
    if (tab == std::wstring::npos) continue;
    std::wstringstream parts(text.substr(tab + 1));
    for (std::wstring part; std::getline(parts, part, L',');) {
      SCOPED_TRACE(testing::Message() << id << ": " << part);
      ASSERT_FALSE(part.empty());
      if (part.front() == L'[') {
        const auto plain = std::find_if(std::begin(plainKeys), std::end(plainKeys),
                                        [&](const auto& k) { return part == k.name; });
        ASSERT_NE(plain, std::end(plainKeys)) << "unknown plain key";
        EXPECT_FALSE(std::any_of(table.begin(), table.end(), [&](const ACCEL& a) {
          return a.key == plain->key && !(a.fVirt & (FCONTROL | FSHIFT | FALT));
        })) << "a plain key the view handles is also an accelerator";
        continue;
      }
      Shortcut shortcut;
      ASSERT_TRUE(ParseShortcut(part, &shortcut)) << "unreadable shortcut";
      EXPECT_TRUE(inTable(shortcut, id)) << "named in the menu, missing from the accelerators";
      named[id].push_back(shortcut);
    }
  }

  // The accelerators of the menu's commands that the menu does not show: the common
  // second keys of Copy and Paste, and the main keyboard's + and - and the keypad's 0
  // beside those of the keypad and the digit row.
  const std::pair<UINT, Shortcut> unshown[] = {{ID_EDIT_COPY, {FCONTROL, VK_INSERT}},
                                               {ID_EDIT_PASTE, {FSHIFT, VK_INSERT}},
                                               {ID_VIEW_ZOOM_IN, {0, VK_OEM_PLUS}},
                                               {ID_VIEW_ZOOM_IN, {FSHIFT, VK_OEM_PLUS}},
                                               {ID_VIEW_ZOOM_OUT, {0, VK_OEM_MINUS}},
                                               {ID_VIEW_ACTUAL_SIZE, {FCONTROL, VK_NUMPAD0}}};
  for (const ACCEL& a : table) {
    EXPECT_TRUE(a.fVirt & FVIRTKEY) << a.cmd;
    const auto item = named.find(a.cmd);
    if (item == named.end()) continue;  // a command the menu does not offer
    const Shortcut shortcut{static_cast<BYTE>(a.fVirt & (FCONTROL | FSHIFT | FALT)), a.key};
    const bool shown = std::find(item->second.begin(), item->second.end(), shortcut) != item->second.end();
    const bool known = std::find(std::begin(unshown), std::end(unshown), std::pair{static_cast<UINT>(a.cmd), shortcut}) !=
                       std::end(unshown);
    EXPECT_TRUE(shown || known) << "the accelerator " << shortcut << " of command " << a.cmd
                                << " is not named in its menu item";
  }
}

TEST_F(AppTest, ThePlugInDirectoryComesFromTheProfile) {
  RestartWithPlugInFolder("C:\\plugins");
  EXPECT_EQ(Doc()->m_strSpiDir, "C:\\plugins");
}

}  // namespace
