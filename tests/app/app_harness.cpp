#include "tests/app/app_harness.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/resource.h"
#include "tests/image/codec_fixtures.h"

namespace app_test {

using testing_support::Bytes;

namespace {
constexpr char kProfileKey[] = "Software\\BRANTOVA\\Milaro\\";
}

void DeleteProfile() { ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\BRANTOVA"); }

std::string ReadProfileString(const char* section, const char* entry, bool* found) {
  *found = false;
  char value[1024] = {};
  DWORD size = sizeof value - 1;
  const std::string key = std::string(kProfileKey) + section;
  if (::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), entry, RRF_RT_ANY, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  *found = true;
  return value;
}

int CountProfileValues(const char* section) {
  HKEY hKey;
  const std::string key = std::string(kProfileKey) + section;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return 0;
  DWORD values = 0;
  ::RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
  ::RegCloseKey(hKey);
  return static_cast<int>(values);
}

namespace {
int g_framesHandled = 0;

// Sleeps until a message arrives for this thread, at most until `end` and 10 ms.
void WaitForMessage(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 10));
  ::MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}
}  // namespace

bool Pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) return true;
    if (theApp.PreTranslateMessage(&msg)) continue;
    if (msg.message == WM_EFFECT_FRAME && msg.hwnd && msg.hwnd == View()) ++g_framesHandled;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return false;
}

bool PumpUntilQuit(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Pump()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    WaitForMessage(end);
  }
}

int FramesHandled() { return g_framesHandled; }

bool PumpFrames(int count, int ms) {
  const int target = g_framesHandled + count;
  return PumpUntil(ms, [target] { return g_framesHandled >= target; });
}

void PressKey(UINT vk, bool ctrl, bool shift, bool alt) {
  BYTE state[256] = {};
  ::GetKeyboardState(state);
  state[VK_CONTROL] = ctrl ? 0x80 : 0;
  state[VK_SHIFT] = shift ? 0x80 : 0;
  state[VK_MENU] = alt ? 0x80 : 0;
  ::SetKeyboardState(state);
  HWND target = ::GetFocus() ? ::GetFocus() : View();
  const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
  ::PostMessageW(target, down, vk, 1 | (alt ? (1 << 29) : 0));
  Pump();
  ::PostMessageW(target, up, vk, static_cast<LPARAM>(0xC0000001u | (alt ? (1u << 29) : 0u)));
  Pump();
  state[VK_CONTROL] = state[VK_SHIFT] = state[VK_MENU] = 0;
  ::SetKeyboardState(state);
}

void Command(UINT id) {
  ::PostMessageW(Frame(), WM_COMMAND, id, 0);
  Pump();
}

bool AFrameArrived() {
  const std::wstring pane = PaneText(0);
  return ViewObject()->m_nFrameCount > 0 || (pane.size() > 3 && pane.compare(pane.size() - 3, 3, L"fps") == 0);
}

bool PumpUntil(int ms, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    WaitForMessage(end);
  }
}

bool OpenFile(const std::string& path) {
  const bool opened = theApp.OpenDocumentFile(path.c_str()) != nullptr;
  Pump();
  return opened;
}

void EmptyTheClipboard() {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ::CloseClipboard();
}

void PutBitmap(int width, int height, COLORREF colour) {
  HDC screen = ::GetDC(nullptr);
  HBITMAP hBitmap = ::CreateCompatibleBitmap(screen, width, height);
  HDC hDC = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(hDC, hBitmap);
  HBRUSH brush = ::CreateSolidBrush(colour);
  const RECT rc{0, 0, width, height};
  ::FillRect(hDC, &rc, brush);
  ::DeleteObject(brush);
  ::SelectObject(hDC, old);
  ::DeleteDC(hDC);
  ::ReleaseDC(nullptr, screen);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ASSERT_NE(::SetClipboardData(CF_BITMAP, hBitmap), nullptr);
  ::CloseClipboard();
}

SIZE ClipboardBitmapSize() {
  SIZE size{0, 0};
  if (!::IsClipboardFormatAvailable(CF_BITMAP) || !::OpenClipboard(nullptr)) return size;
  BITMAP bm{};
  if (::GetObjectW(::GetClipboardData(CF_BITMAP), sizeof bm, &bm)) size = {bm.bmWidth, bm.bmHeight};
  ::CloseClipboard();
  return size;
}

Bytes Pixels() {
  const CDibImage& dib = *Doc()->m_pDib;
  const BYTE* bits = dib.m_pBits;
  if (!bits) return {};
  return Bytes(bits, bits + static_cast<std::size_t>(dib.m_nStride) * static_cast<std::size_t>(dib.GetHeight()));
}

COLORREF Colour(int x, int y) { return RGB((x * 5) & 0xFF, (y * 3) & 0xFF, 0x80); }

Bytes MakeBmp(int width, int height, bool topDown) {
  fixtures::BmpFixture f;
  f.width = width;
  f.height = topDown ? -height : height;
  const std::size_t stride = f.Stride();
  Bytes rows(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    BYTE* row = &rows[stride * static_cast<std::size_t>(topDown ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      const COLORREF c = Colour(x, y);
      row[x * 3] = GetBValue(c);
      row[x * 3 + 1] = GetGValue(c);
      row[x * 3 + 2] = GetRValue(c);
    }
  }
  f.rows = std::move(rows);
  return fixtures::MakeBmp(f);
}

std::wstring WindowText(HWND hWnd) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(hWnd, text, 1024);
  return text;
}

RECT WindowRect(HWND hWnd) {
  RECT rc{};
  ::GetWindowRect(hWnd, &rc);
  return rc;
}

RECT ClientRect(HWND hWnd) {
  RECT rc{};
  ::GetClientRect(hWnd, &rc);
  return rc;
}

std::wstring Lower(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide) c = static_cast<wchar_t>(towlower(c));
  return wide;
}

std::wstring PaneText(int pane) {
  wchar_t text[1024] = {};
  ::SendMessageW(StatusBar(), SB_GETTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text));
  return text;
}

RECT PaneRect(int pane) {
  RECT rc{};
  ::SendMessageW(StatusBar(), SB_GETRECT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(&rc));
  return rc;
}

HWND Frame() { return AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr; }
HWND View() { return ::GetDlgItem(Frame(), AFX_IDW_PANE_FIRST); }
HWND StatusBar() { return ::GetDlgItem(Frame(), AFX_IDW_STATUS_BAR); }
CMLView* ViewObject() { return static_cast<CMLView*>(AfxGetMainWnd()->GetActiveView()); }
CMLDoc* Doc() { return ViewObject()->GetDocument(); }

namespace {

struct DialogSearch {
  HWND except;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND hWnd, LPARAM lParam) {
  auto* search = reinterpret_cast<DialogSearch*>(lParam);
  wchar_t cls[64] = {};
  ::GetClassNameW(hWnd, cls, 64);
  if (hWnd != search->except && lstrcmpW(cls, L"#32770") == 0 && ::IsWindowVisible(hWnd)) {
    search->found = hWnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND WaitForDialog(DWORD threadId, HWND except, int ms, const std::atomic<bool>* giveUp) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline && !(giveUp && *giveUp)) {
    DialogSearch search{except, nullptr};
    ::EnumThreadWindows(threadId, FindDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
      // A dialog is shown at the end of its set-up; a message sent to it is answered
      // once its thread is back in the dialog's message loop.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      DWORD_PTR result = 0;
      if (!::SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL,
                                 static_cast<UINT>(std::max<long long>(left.count(), 1)), &result))
        return nullptr;
      return search.found;
    }
    ::Sleep(10);  // polls for the window: no message tells another thread about it
  }
  return nullptr;
}

DialogAnswerer::DialogAnswerer(std::function<void(HWND)> act, int seconds) : m_threadId(::GetCurrentThreadId()) {
  m_thread = std::thread([this, act = std::move(act), seconds] {
    if (HWND dlg = WaitForDialog(m_threadId, nullptr, seconds * 1000, &m_scopeEnded)) act(dlg);
  });
}

DialogAnswerer::~DialogAnswerer() {
  m_scopeEnded = true;
  m_thread.join();
}

std::vector<std::wstring> FilterEntries(HWND dlg) {
  std::vector<std::wstring> entries;
  HWND types = ::GetDlgItem(dlg, 0x470);
  const int count = static_cast<int>(::SendMessageW(types, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    ::SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.push_back(text);
  }
  return entries;
}

bool Enabled(UINT id) { return AfxGetMainWnd()->IsCommandEnabled(id) != FALSE; }

void RunningAppTest::SetUp() {
  DeleteProfile();
  ASSERT_TRUE(theApp.InitInstance());
  Pump();
}

void RunningAppTest::Quit() {
  if (!m_running) return;
  m_running = false;
  if (Frame()) ::PostMessageW(Frame(), WM_COMMAND, ID_APP_EXIT, 0);
  // The loop of the real program would wait for WM_QUIT for ever.
  EXPECT_TRUE(PumpUntilQuit()) << "closing the window did not end the message loop";
  theApp.ExitInstance();
}

void RunningAppTest::Restart() {
  Quit();
  ASSERT_TRUE(theApp.InitInstance());
  m_running = true;
  Pump();
}

void RunningAppTest::RestartWithPlugInFolder(const std::string& spiDir) {
  Quit();
  ASSERT_TRUE(theApp.WriteProfileString(kSettingsSection, kSpiDirEntry, spiDir.c_str()));
  ASSERT_TRUE(theApp.InitInstance());
  m_running = true;
  Pump();
}

std::wstring Settings(const wchar_t* dir, UINT button, const std::function<void(HWND)>& then) {
  std::wstring shown;
  bool appeared = false;
  {
    DialogAnswerer answer([&](HWND dlg) {
      appeared = true;
      HWND edit = ::GetDlgItem(dlg, IDC_SPI_DIR);
      shown = WindowText(edit);
      if (dir) ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(dir));
      ::PostMessageW(dlg, WM_COMMAND, button, 0);
      if (then) then(dlg);
    });
    Command(ID_TOOLS_SETTINGS);
  }
  Pump();
  EXPECT_TRUE(appeared) << "the settings dialog did not appear";
  return shown;
}

std::vector<std::wstring> DriveOpenDialog(const std::function<void()>& open, const std::wstring& name) {
  std::vector<std::wstring> filters;
  bool appeared = false;
  {
    DialogAnswerer answer([&](HWND dlg) {
      appeared = true;
      filters = FilterEntries(dlg);
      if (name.empty()) {
        ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      HWND edit = ::GetDlgItem(dlg, 0x47c);  // the file-name combo box
      if (!edit) edit = ::GetDlgItem(dlg, 0x480);  // or the plain edit
      ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
      ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    if (open) {
      open();
    } else {
      Command(ID_FILE_OPEN_PICTURE);
    }
  }
  Pump();
  EXPECT_TRUE(appeared) << "the open dialog did not appear";
  return filters;
}

}  // namespace app_test
