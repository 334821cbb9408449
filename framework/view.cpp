#include "framework/view.h"

#include "framework/ids.h"

BOOL CView::Create(CWnd* pParent, CDocument* pDocument) {
  m_pDocument = pDocument;
  CREATESTRUCTW cs{};
  cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  cs.hwndParent = pParent->m_hWnd;
  cs.hMenu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST));
  cs.lpszClass = RegisterWndClass(L"MilaroView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
  if (!PreCreateWindow(cs) || !CreateEx(cs)) return FALSE;
  m_bAutoDelete = TRUE;
  return TRUE;
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs) {
  if (cs.style & WS_BORDER) {
    cs.style &= ~WS_BORDER;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
  }
  return TRUE;
}

void CView::OnInitialUpdate() { ::InvalidateRect(m_hWnd, nullptr, TRUE); }

void CView::OnUpdate() { ::InvalidateRect(m_hWnd, nullptr, TRUE); }

void CView::OnPaint() {
  PAINTSTRUCT ps;
  HDC hDC = ::BeginPaint(m_hWnd, &ps);
  OnDraw(hDC);
  ::EndPaint(m_hWnd, &ps);
}

LRESULT CView::OnMouseActivate(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProc(WM_MOUSEACTIVATE, wParam, lParam);
  ::SetFocus(m_hWnd);
  return result;
}
