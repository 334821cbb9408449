#include "framework/frame.h"

#include <shellapi.h>

#include "framework/document.h"
#include "framework/ids.h"
#include "framework/status_bar.h"
#include "framework/text.h"
#include "framework/view.h"

BOOL CFrameWnd::LoadFrame(UINT nIDResource, const ViewFactory& makeView, CDocument* pDocument,
                          CFrameOwner* pOwner) {
  m_makeView = makeView;
  m_pDocument = pDocument;
  m_pOwner = pOwner;
  HINSTANCE hInstance = ::GetModuleHandleW(nullptr);
  const std::wstring title = framework::ResourceStringField(nIDResource, 0);
  HICON hIcon = ::LoadIconW(hInstance, MAKEINTRESOURCEW(nIDResource));

  CREATESTRUCTW cs{};
  cs.style = WS_OVERLAPPEDWINDOW;
  cs.x = CW_USEDEFAULT;
  cs.y = CW_USEDEFAULT;
  cs.cx = CW_USEDEFAULT;
  cs.cy = CW_USEDEFAULT;
  cs.lpszName = title.c_str();
  cs.hMenu = ::LoadMenuW(hInstance, MAKEINTRESOURCEW(nIDResource));
  cs.lpszClass = RegisterWndClass(L"MilaroFrame", CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), hIcon);
  if (!PreCreateWindow(cs) || !CreateEx(cs)) {
    if (cs.hMenu) ::DestroyMenu(cs.hMenu);
    return FALSE;
  }
  m_bAutoDelete = TRUE;
  m_hAccelTable = ::LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(nIDResource));
  if (m_pOwner) m_pOwner->OnFrameCreated(this);
  return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW&) { return TRUE; }

int CFrameWnd::OnCreate(LPCREATESTRUCTW) {
  CView* pView = m_makeView ? m_makeView() : nullptr;
  if (!pView) return -1;
  if (!pView->Create(this, m_pDocument)) {
    delete pView;
    return -1;
  }
  if (m_pDocument) m_pDocument->SetFirstView(pView);
  m_pViewActive = pView;
  return 0;
}

BOOL CFrameWnd::RouteCommand(UINT nID, CmdKind kind, CCmdUI* pCmdUI) {
  if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, kind, pCmdUI)) return TRUE;
  if (m_pDocument && m_pDocument->OnCmdMsg(nID, kind, pCmdUI)) return TRUE;
  if (OnCmdMsg(nID, kind, pCmdUI)) return TRUE;
  return m_pOwner && m_pOwner->OnCmdMsg(nID, kind, pCmdUI);
}

BOOL CFrameWnd::IsCommandEnabled(UINT nID) { return IsCommandEnabled(nID, nullptr); }

BOOL CFrameWnd::IsCommandEnabled(UINT nID, int* pCheck) {
  CCmdUI state(nID);
  if (pCheck) *pCheck = -1;
  if (RouteCommand(nID, CmdKind::kUpdate, &state)) {
    if (pCheck) *pCheck = state.m_nCheck;
    return state.m_bEnabled;
  }
  return RouteCommand(nID, CmdKind::kProbe, nullptr);
}

void CFrameWnd::SetMessageText(const std::wstring& text) {
  if (m_pStatusBar) m_pStatusBar->SetPaneText(0, text);
}

void CFrameWnd::SetStatusText(int nPane, const std::string& strText) {
  SetStatusText(nPane, framework::Widen(strText, framework::kTextCodePage));
}

void CFrameWnd::SetStatusText(int nPane, const std::wstring& strText) {
  if (!m_pStatusBar || !::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR)) return;
  m_pStatusBar->SetPaneText(nPane, strText, TRUE);
}

void CFrameWnd::SetPaneWidth(int nPane, int cxWidth) {
  if (!m_pStatusBar || !::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR)) return;
  m_pStatusBar->SetPaneWidth(nPane, cxWidth);
}

LRESULT CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (lParam != 0) return 0;  // notifications of the frame's own controls: none handled
  const UINT nID = LOWORD(wParam);
  // A command from an accelerator runs only when its update handler allows it; menu
  // items were set up by the same handlers when their popup opened.
  if (HIWORD(wParam) == 1 && !IsCommandEnabled(nID)) return 0;
  RouteCommand(nID, CmdKind::kExecute, nullptr);
  return 0;
}

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(lParam)) return 0;  // the system menu is the system's
  HMENU hMenu = reinterpret_cast<HMENU>(wParam);
  const int count = ::GetMenuItemCount(hMenu);
  for (int i = 0; i < count; ++i) {
    const UINT nID = ::GetMenuItemID(hMenu, i);
    if (nID == 0 || nID == static_cast<UINT>(-1)) continue;  // separator or popup
    int check = -1;
    const UINT state = IsCommandEnabled(nID, &check) ? MF_ENABLED : MF_GRAYED;
    ::EnableMenuItem(hMenu, static_cast<UINT>(i), MF_BYPOSITION | state);
    if (check >= 0) ::CheckMenuItem(hMenu, static_cast<UINT>(i), MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  }
  return 0;
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
  const UINT nItemID = LOWORD(wParam);
  const UINT nFlags = HIWORD(wParam);
  if (nFlags == 0xFFFF && lParam == 0) {
    SetMessageText(framework::LoadResourceString(AFX_IDS_IDLEMESSAGE));  // the menu closed
  } else if (nItemID == 0 || (nFlags & (MF_SEPARATOR | MF_POPUP | MF_SYSMENU))) {
    SetMessageText(L"");
  } else {
    SetMessageText(framework::ResourceStringField(nItemID, 0));
  }
  return 0;
}

LRESULT CFrameWnd::OnSize(WPARAM wParam, LPARAM) {
  if (wParam != SIZE_MINIMIZED) RecalcLayout();
  return 0;
}

void CFrameWnd::RecalcLayout() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int bottom = client.bottom;
  if (m_pStatusBar) {
    m_pStatusBar->Layout();
    bottom -= m_pStatusBar->GetHeight();
  }
  if (m_pViewActive && m_pViewActive->m_hWnd)
    ::MoveWindow(m_pViewActive->m_hWnd, 0, 0, client.right, bottom > 0 ? bottom : 0, TRUE);
}

LRESULT CFrameWnd::OnSetFocus(WPARAM, LPARAM) {
  if (m_pViewActive && m_pViewActive->m_hWnd) ::SetFocus(m_pViewActive->m_hWnd);
  return 0;
}

LRESULT CFrameWnd::OnDropFiles(WPARAM wParam, LPARAM) {
  HDROP hDrop = reinterpret_cast<HDROP>(wParam);
  // The first dropped file; paths stay in the ANSI code page, as everywhere.
  std::string path(::DragQueryFileA(hDrop, 0, nullptr, 0), '\0');
  if (!path.empty()) ::DragQueryFileA(hDrop, 0, path.data(), static_cast<UINT>(path.size() + 1));
  ::DragFinish(hDrop);
  ::SetActiveWindow(m_hWnd);
  if (!path.empty() && m_pOwner) m_pOwner->OpenDroppedFile(path.c_str());
  return 0;
}

LRESULT CFrameWnd::OnDpiChanged(WPARAM, LPARAM lParam) {
  const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
  ::SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  RecalcLayout();
  return 0;
}

LRESULT CFrameWnd::OnClose(WPARAM, LPARAM) {
  ::DestroyWindow(m_hWnd);
  return 0;
}

LRESULT CFrameWnd::OnDestroy(WPARAM, LPARAM) {
  if (m_pOwner) m_pOwner->OnFrameDestroyed(this);
  // The view goes with the frame's windows: the document no longer has it.
  if (m_pDocument && m_pDocument->GetFirstView() == m_pViewActive) m_pDocument->SetFirstView(nullptr);
  m_pViewActive = nullptr;
  return 0;
}
