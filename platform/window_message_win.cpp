#include "platform/window_message.h"

#include <windows.h>

namespace platform {

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(hWnd, message, wParam, lParam);
}

}  // namespace platform
