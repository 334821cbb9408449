#include "framework/status_bar.h"

#include <commctrl.h>

#include "framework/dpi.h"

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  const DWORD style = (dwStyle & (WS_CHILD | WS_VISIBLE)) | CCS_BOTTOM;
  m_hWnd = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", style, 0, 0, 0, 0, pParentWnd->m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                             ::GetModuleHandleW(nullptr), nullptr);
  return m_hWnd != nullptr;
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (!m_hWnd || nIDCount < 1) return FALSE;
  m_panes.assign(static_cast<std::size_t>(nIDCount), Pane{});
  for (int i = 0; i < nIDCount; ++i) m_panes[static_cast<std::size_t>(i)].id = lpIDArray[i];
  Layout();
  return TRUE;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
  if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_panes.size()) return;
  m_panes[static_cast<std::size_t>(nIndex)] = Pane{nID, nStyle, cxWidth};
  Layout();
}

void CStatusBar::SetPaneWidth(int nIndex, int cxWidth) {
  if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_panes.size()) return;
  if (m_panes[static_cast<std::size_t>(nIndex)].width == cxWidth) return;
  m_panes[static_cast<std::size_t>(nIndex)].width = cxWidth;
  Layout();
}

BOOL CStatusBar::SetPaneText(int nIndex, const std::wstring& text, BOOL bUpdate) {
  if (!m_hWnd || nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_panes.size()) return FALSE;
  if (GetPaneText(nIndex) == text) return TRUE;
  if (!::SendMessageW(m_hWnd, SB_SETTEXTW, static_cast<WPARAM>(nIndex),
                      reinterpret_cast<LPARAM>(text.c_str())))
    return FALSE;
  if (bUpdate) ::UpdateWindow(m_hWnd);
  return TRUE;
}

std::wstring CStatusBar::GetPaneText(int nIndex) const {
  const LRESULT info = ::SendMessageW(m_hWnd, SB_GETTEXTLENGTHW, static_cast<WPARAM>(nIndex), 0);
  std::wstring text(LOWORD(info) + 1u, L'\0');
  ::SendMessageW(m_hWnd, SB_GETTEXTW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(info));
  return text;
}

void CStatusBar::Layout() {
  if (!m_hWnd) return;
  ::SendMessageW(m_hWnd, WM_SIZE, 0, 0);
  if (m_panes.empty()) return;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const UINT dpi = framework::WindowDpi(m_hWnd);
  // Fixed panes keep their widths; the stretching pane (or else the last) takes the rest.
  int fixed = 0;
  std::size_t stretch = m_panes.size() - 1;
  for (std::size_t i = 0; i < m_panes.size(); ++i) {
    if (m_panes[i].style & SBPS_STRETCH)
      stretch = i;
    else
      fixed += framework::ScaleForDpi(m_panes[i].width, dpi);
  }
  std::vector<int> edges;
  int right = 0;
  for (std::size_t i = 0; i < m_panes.size(); ++i) {
    int width = framework::ScaleForDpi(m_panes[i].width, dpi);
    if (i == stretch) width = client.right - fixed + (m_panes[i].style & SBPS_STRETCH ? 0 : width);
    if (width < 0) width = 0;
    right += width;
    edges.push_back(right);
  }
  ::SendMessageW(m_hWnd, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

int CStatusBar::GetHeight() const {
  RECT rc{};
  if (m_hWnd) ::GetWindowRect(m_hWnd, &rc);
  return rc.bottom - rc.top;
}
