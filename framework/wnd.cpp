#include "framework/wnd.h"

CWnd::~CWnd() {
  // A window that outlives its object must not call into it any more.
  if (m_hWnd) ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

BOOL CWnd::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

void CWnd::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

LRESULT CWnd::DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

BOOL CWnd::CreateEx(const CREATESTRUCTW& cs) {
  HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style),
                                cs.x, cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu,
                                ::GetModuleHandleW(nullptr), this);
  return hWnd != nullptr;
}

LPCWSTR CWnd::RegisterWndClass(LPCWSTR name, UINT style, HBRUSH background, HICON icon) {
  WNDCLASSEXW wc{};
  if (::GetClassInfoExW(::GetModuleHandleW(nullptr), name, &wc)) return name;
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name;
  return ::RegisterClassExW(&wc) ? name : nullptr;
}

LRESULT CALLBACK CWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* self = reinterpret_cast<CWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (!self && uMsg == WM_NCCREATE) {
    self = static_cast<CWnd*>(reinterpret_cast<LPCREATESTRUCTW>(lParam)->lpCreateParams);
    if (self) {
      self->m_hWnd = hWnd;
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
  }
  if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

  LRESULT result = 0;
  if (!self->ProcessWindowMessage(uMsg, wParam, lParam, result))
    result = self->DefWindowProc(uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    self->m_hWnd = nullptr;
    self->PostNcDestroy();
  }
  return result;
}
