#include "framework/dpi.h"

#include "framework/gdi.h"

namespace framework {

UINT WindowDpi(HWND hWnd) {
  // Looked up by name: the program also runs on systems older than the call.
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (hWnd && getDpiForWindow) {
    if (const UINT dpi = getDpiForWindow(hWnd)) return dpi;
  }
  WindowDC screen(nullptr);
  const int dpi = screen.get() ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace framework
