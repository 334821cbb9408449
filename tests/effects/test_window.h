// A window that receives the effects' WM_EFFECT_FRAME, for tests: a real hidden
// window on Windows (messages taken from this thread's queue), the platform's message
// queue elsewhere. Either kind lives until the end of the test program, since a worker
// may post to it after the effect is gone.
#pragma once

#include <memory>
#include <vector>

#include "platform/types.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/window_message.h"
#endif

namespace effects_test {

struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class TestWindow {
 public:
#ifdef _WIN32
  TestWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "MilaroEffectTestWindow";
    RegisterClassA(&wc);  // fails harmlessly once registered
    m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
  }
  ~TestWindow() { DestroyWindow(m_hWnd); }
  HWND hwnd() const { return m_hWnd; }

  // Takes the next message posted to the window, waiting up to timeoutMs.
  bool Wait(Message* out, int timeoutMs) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(timeoutMs);
    for (;;) {
      MSG msg;
      if (PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE)) {
        if (msg.message < WM_USER) continue;  // the window's own housekeeping
        *out = Message{msg.message, msg.wParam, msg.lParam};
        return true;
      }
      const DWORD now = GetTickCount();
      if (static_cast<int>(end - now) <= 0) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_POSTMESSAGE);
    }
  }

 private:
  HWND m_hWnd;
#else
  TestWindow() : m_hWnd(Keep()) {}
  HWND hwnd() const { return m_hWnd; }

  bool Wait(Message* out, int timeoutMs) {
    platform::PostedMessage posted;
    if (!m_hWnd->Wait(&posted, timeoutMs)) return false;
    *out = Message{posted.message, posted.wParam, posted.lParam};
    return true;
  }

 private:
  static HWND Keep() {
    static std::vector<std::unique_ptr<HWND__>> windows;
    windows.push_back(std::make_unique<HWND__>());
    return windows.back().get();
  }
  HWND m_hWnd;
#endif
};

}  // namespace effects_test
