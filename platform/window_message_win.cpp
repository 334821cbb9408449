#include "platform/window_message.h"

#include <windows.h>

// <windows.h> maps PostMessage to PostMessageA; this file defines platform::PostMessage.
#undef PostMessage

namespace platform {

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(hWnd, message, wParam, lParam);
}

}  // namespace platform
