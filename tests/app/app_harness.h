// Runs the real application inside a test and drives it through window messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_frame.h"
#include "app/ml_app.h"
#include "docview/ml_doc.h"
#include "docview/profile.h"
#include "tests/support/test_files.h"
#include "docview/ml_view.h"

namespace app_test {

// Removes the program's profile (HKEY_CURRENT_USER\Software\BRANTOVA).
void DeleteProfile();
// A value of the program's profile, or nullopt-like empty with `found` false.
std::string ReadProfileString(const char* section, const char* entry, bool* found);
// Number of values in a section of the profile (0 when the section is missing).
int CountProfileValues(const char* section);

// How long a test waits for something that must happen before it calls it a failure.
// Waits end as soon as the awaited thing happens, so this is only paid on a failure.
constexpr int kDeadlineMs = 20000;

// Handles every pending message the way the application's loop does (accelerators of
// the frame first). Stops at WM_QUIT and reports it.
bool Pump();
// Pumps until WM_QUIT arrives (true) or the deadline passes (false).
bool PumpUntilQuit(int ms = kDeadlineMs);
// Presses and releases a key combination: the modifier state is set for this thread,
// the key goes to the focus window (the view) as WM_KEYDOWN/WM_KEYUP through Pump.
void PressKey(UINT vk, bool ctrl = false, bool shift = false, bool alt = false);

// Sends a menu command to the frame and handles what follows.
void Command(UINT id);
// A frame of the running effect was drawn since it started (the count returns to 0 on
// every tenth, when the rate appears).
bool AFrameArrived();
// Pumps until `done` says so or `ms` milliseconds have passed; returns done(). Between
// two looks it sleeps until a message arrives (or 10 ms, for what no message reports).
bool PumpUntil(int ms, const std::function<bool()>& done);
// Frame messages of the effects (WM_EFFECT_FRAME) that Pump has handed to the view so
// far, and a wait until `count` more have been handled; false at the deadline.
int FramesHandled();
bool PumpFrames(int count, int ms = kDeadlineMs);
// Opens a file the way a dropped file or a recent-file entry does; false when refused.
bool OpenFile(const std::string& path);

// Empties the clipboard; puts a screen-compatible bitmap of width x height filled with
// `colour` on it; the size of the clipboard's bitmap ({0, 0} when it holds none).
void EmptyTheClipboard();
void PutBitmap(int width, int height, COLORREF colour);
SIZE ClipboardBitmapSize();

// A 24-bit BMP file of width x height; pixel (x, y) from the top is Colour(x, y). Its
// rows are stored bottom row first, or top row first with `topDown`.
testing_support::Bytes MakeBmp(int width, int height, bool topDown = false);
COLORREF Colour(int x, int y);

std::wstring WindowText(HWND hWnd);
RECT WindowRect(HWND hWnd);
RECT ClientRect(HWND hWnd);
// A path as the caption shows it: lower-cased, in UTF-16 (ASCII paths).
std::wstring Lower(const std::string& path);
std::wstring PaneText(int pane);
RECT PaneRect(int pane);

// A copy of the document's pixel rows.
testing_support::Bytes Pixels();

// The running application's pieces.
HWND Frame();
HWND View();
HWND StatusBar();
CMLDoc* Doc();
CMLView* ViewObject();

// Answers the next dialog of the calling thread from a second thread: waits for it to
// appear and to finish setting itself up, then calls `act` with its window (which
// presses a button). A dialog is modal, so it comes while the calling thread is inside
// the scope of the answerer: the wait ends when the scope does, or after `seconds`.
class DialogAnswerer {
 public:
  explicit DialogAnswerer(std::function<void(HWND)> act, int seconds = kDeadlineMs / 1000);
  ~DialogAnswerer();

 private:
  DWORD m_threadId;
  std::atomic<bool> m_scopeEnded{false};
  std::thread m_thread;
};

// A visible dialog (or message box) of thread `threadId` other than `except`, waited
// for up to `ms` milliseconds or until `giveUp` is raised; null if none came. Then
// waits until the dialog's thread has finished setting it up (it answers a sent
// message again).
HWND WaitForDialog(DWORD threadId, HWND except, int ms, const std::atomic<bool>* giveUp = nullptr);

// The entries of an open dialog's file-type box.
std::vector<std::wstring> FilterEntries(HWND dlg);
// Opens the settings dialog, types `dir` (unless null) and presses `button`, then
// calls `then` (when given) with the dialog, on the answering thread; returns the text
// the edit showed when the dialog opened. A dialog that never appears is a failure.
std::wstring Settings(const wchar_t* dir, UINT button, const std::function<void(HWND)>& then = {});
// Opens the open dialog with `open` (the menu command when empty), notes its file-type
// entries, then types `name` and presses OK, or cancels when `name` is empty. A dialog
// that never appears is a failure.
std::vector<std::wstring> DriveOpenDialog(const std::function<void()>& open = {}, const std::wstring& name = {});
// The entries of the open dialog's file-type box, the dialog then cancelled.
inline std::vector<std::wstring> OpenDialogFilters() { return DriveOpenDialog(); }
// Whether the frame's update handlers enable a command.
bool Enabled(UINT id);

// A test with the real application started in SetUp and closed in TearDown.
class RunningAppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { Quit(); }
  // Closes the main window as the user would and lets the application end.
  void Quit();
  // Ends the running application and starts it again in this process, on the same
  // profile, as a user restarts the program.
  void Restart();
  // The same, with `spiDir` written to the profile as the plug-in folder first.
  void RestartWithPlugInFolder(const std::string& spiDir);

  bool m_running = true;
  testing_support::TempDir m_dir;
};

}  // namespace app_test
