#include "platform/window_message.h"

#include <windows.h>


namespace platform {

BOOL PostWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageA(hWnd, message, wParam, lParam);
}

}  // namespace platform
