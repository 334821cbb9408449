// Holders of GDI objects, device contexts and the clipboard: each gives back what it
// took when it goes out of scope, so that every return path of a caller releases them,
// in the reverse order of taking.
#pragma once

#include <windows.h>

namespace framework {

// A GDI object (bitmap, font, brush) made by the caller, deleted with DeleteObject
// unless it was handed on with release().
template <class Handle>
class GdiObject {
 public:
  explicit GdiObject(Handle handle = nullptr) : m_handle(handle) {}
  ~GdiObject() {
    if (m_handle) ::DeleteObject(m_handle);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  Handle get() const { return m_handle; }
  // Deletes the present object, if any, and holds `handle`.
  void reset(Handle handle) {
    if (m_handle) ::DeleteObject(m_handle);
    m_handle = handle;
  }
  // The object is someone else's from now on (the clipboard's, say).
  Handle release() {
    Handle handle = m_handle;
    m_handle = nullptr;
    return handle;
  }

 private:
  Handle m_handle;
};

// A memory device context compatible with `hDC` (null: with the screen), deleted with
// DeleteDC. Declare it after the objects that will be selected into it, so that it
// goes first.
class MemoryDC {
 public:
  explicit MemoryDC(HDC hDC) : m_hDC(::CreateCompatibleDC(hDC)) {}
  ~MemoryDC() {
    if (m_hDC) ::DeleteDC(m_hDC);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return m_hDC; }

 private:
  HDC m_hDC;
};

// The device context of a window's client area (GetDC; null: the screen), given back
// with ReleaseDC.
class WindowDC {
 public:
  explicit WindowDC(HWND hWnd) : m_hWnd(hWnd), m_hDC(::GetDC(hWnd)) {}
  ~WindowDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return m_hDC; }

 private:
  HWND m_hWnd;
  HDC m_hDC;
};

// An object selected into a device context; the one it replaced is selected again
// when the holder goes. A null object selects nothing.
class SelectedObject {
 public:
  SelectedObject(HDC hDC, HGDIOBJ hObject)
      : m_hDC(hDC), m_hOld(hDC && hObject ? ::SelectObject(hDC, hObject) : nullptr) {}
  ~SelectedObject() {
    if (m_hOld) ::SelectObject(m_hDC, m_hOld);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC m_hDC;
  HGDIOBJ m_hOld;
};

// The clipboard, open for this thread while the holder lives (OpenClipboard with no
// owner window); closed again on every path.
class OpenedClipboard {
 public:
  OpenedClipboard() : m_bOpen(::OpenClipboard(nullptr) != FALSE) {}
  ~OpenedClipboard() {
    if (m_bOpen) ::CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool IsOpen() const { return m_bOpen; }

 private:
  bool m_bOpen;
};

}  // namespace framework
