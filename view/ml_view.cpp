#include "view/ml_view.h"

#include <stdio.h>

#include <string>

#include "app/main_frame.h"
#include "doc/ml_doc.h"
#include "effects/effect.h"
#include "framework/app.h"
#include "framework/text.h"

CMLView::~CMLView() { StopEffect(); }

CMLDoc* CMLView::GetDocument() const { return static_cast<CMLDoc*>(m_pDocument); }


BOOL CMLView::OnEraseBkgnd(HDC hDC) {
  return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0));
}

void CMLView::OnDraw(HDC hDC) {
  CMLDoc* pDoc = GetDocument();
  if (!pDoc || !pDoc->m_pDib) return;
  if (m_pEffect) {
    // Never half a frame: the effect's worker holds the same guard while it writes.
    CEffect::FrameAccess frame(*m_pEffect);
    pDoc->m_pDib->Draw(hDC);
  } else {
    pDoc->m_pDib->Draw(hDC);
  }
}

void CMLView::OnInitialUpdate() {
  StopEffect();
  CView::OnInitialUpdate();
  FitToPicture();
}

void CMLView::FitToPicture() {
  CMLDoc* pDoc = GetDocument();
  CFrameWnd* pMain = AfxGetMainWnd();
  if (!pDoc || !pMain) return;
  HWND hMain = pMain->m_hWnd;

  // Caption: " Milaro " and the path in brackets; the path is in the ANSI code page.
  std::wstring caption = L" Milaro ";
  if (!pDoc->m_strPath.empty()) caption += L"[" + framework::Widen(pDoc->m_strPath, CP_ACP) + L"]";
  ::SetWindowTextW(hMain, caption.c_str());

  if (!pDoc->m_pDib || !pDoc->m_pDib->m_hBitmap) return;

  RECT client{};
  RECT window{};
  ::GetClientRect(m_hWnd, &client);
  ::GetWindowRect(hMain, &window);
  int w = pDoc->m_nWidth + ((window.right - window.left) - (client.right - client.left));
  int h = pDoc->m_nHeight + ((window.bottom - window.top) - (client.bottom - client.top));
  if (w <= 320) w = 320;
  RECT desktop{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  if (w > desktop.right - desktop.left) w = desktop.right - desktop.left;
  if (h > desktop.bottom - desktop.top) h = desktop.bottom - desktop.top;
  ::MoveWindow(hMain, window.left, window.top, w, h, TRUE);

  char text[64];
  snprintf(text, sizeof text, "%dx%d (%dBPP)", pDoc->m_nWidth, pDoc->m_nHeight, pDoc->m_pDib->m_nBitCount);
  static_cast<CMainFrame*>(pMain)->SetStatusText(1, text);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMLView::StopEffect() {
  // Tested on the effect itself, so that a flag raised without an effect stops nothing.
  if (m_pEffect) {
    m_pEffect->Stop();
    delete m_pEffect;
    m_pEffect = nullptr;
  }
  m_bEffectRunning = FALSE;
}

void CMLView::OnFileOpenPicture() {
  StopEffect();
  GetDocument()->ShowOpenDialog();
}

void CMLView::OnFileReload() {
  StopEffect();
  if (!GetDocument()->m_strPath.empty()) GetDocument()->Reload();
}

void CMLView::OnUpdateFileBrowse(CCmdUI* pCmdUI) { pCmdUI->Enable(!GetDocument()->m_strPath.empty()); }
