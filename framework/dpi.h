// Sizes the program gives in pixels at 96 DPI, scaled to the DPI of the monitor a
// window is on. The program declares itself per-monitor DPI aware (v2) in its
// manifest: the system does not stretch its windows, pictures are drawn one to one
// in device pixels, and the sizes of the frame's and the dialogs' own parts follow
// the monitor's DPI. At 96 DPI every size is the one given.
#pragma once

#include <windows.h>

namespace framework {

// The DPI of the monitor the window is on (GetDpiForWindow, Windows 10 1607 and
// later); elsewhere, and for no window, the system's DPI.
UINT WindowDpi(HWND hWnd);

// `pixels` at 96 DPI, at `dpi`.
inline int ScaleForDpi(int pixels, UINT dpi) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); }

}  // namespace framework
