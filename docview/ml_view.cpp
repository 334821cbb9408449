#include "docview/ml_view.h"

#include <stdio.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "docview/ml_doc.h"
#include "effects/effect.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "framework/app.h"
#include "framework/dpi.h"
#include "framework/gdi.h"
#include "framework/text.h"
#include "image/scale.h"

namespace {
constexpr wchar_t kNoMemoryForEffect[] = L"メモリが足りないため、エフェクトを開始できません";
}  // namespace

CMLView::~CMLView() { StopEffect(); }

CMLDoc* CMLView::GetDocument() const { return static_cast<CMLDoc*>(m_pDocument); }


BOOL CMLView::OnEraseBkgnd(HDC hDC) {
  return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0));
}

void CMLView::OnDraw(HDC hDC) {
  CMLDoc* pDoc = GetDocument();
  if (!pDoc || !pDoc->m_pDib) return;
  // Never half a frame: a running effect's worker holds the same guard while it writes.
  CDibImage::FrameAccess frame(*pDoc->m_pDib);
  // A picture shown scaled is drawn from its scaled copy, made once per picture (and
  // per effect frame).
  CDibImage& shown = pDoc->m_bScaled ? pDoc->m_scaled : *pDoc->m_pDib;
  // Only what is to be painted is converted and copied: a picture larger than the
  // screen is clipped anyway.
  RECT paint{};
  const int clip = ::GetClipBox(hDC, &paint);
  if (clip == NULLREGION) return;
  if (clip == ERROR) {
    shown.Draw(hDC);
    return;
  }
  shown.DrawPart(hDC, paint.left, paint.top, paint.right, paint.bottom);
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

  // With FitLarge, the box is the largest client the monitor's work area leaves; the
  // frame's edges, menu bar and status bar are measured as they are now. A menu bar
  // that wraps (or unwraps) at the new width changes them: then the fit is made once
  // more, so that the client holds the whole picture either way.
  for (int pass = 0; pass < 2; ++pass) {
    RECT client{};
    RECT window{};
    ::GetClientRect(m_hWnd, &client);
    ::GetWindowRect(hMain, &window);
    const int extraWidth = (window.right - window.left) - (client.right - client.left);
    const int extraHeight = (window.bottom - window.top) - (client.bottom - client.top);
    RECT work{};
    bool fitting = false;
    if (pDoc->m_bFitLarge) {
      MONITORINFO info{};
      info.cbSize = sizeof info;
      if (::GetMonitorInfoW(::MonitorFromWindow(hMain, MONITOR_DEFAULTTONEAREST), &info)) {
        work = info.rcWork;
        fitting = true;
        pDoc->SetFitBox(work.right - work.left - extraWidth, work.bottom - work.top - extraHeight);
      }
    }
    pDoc->UpdateScaled();
    const int shownWidth = pDoc->m_bScaled ? pDoc->m_scaled.GetWidth() : pDoc->m_nWidth;
    const int shownHeight = pDoc->m_bScaled ? pDoc->m_scaled.GetHeight() : pDoc->m_nHeight;
    int w = shownWidth + extraWidth;
    int h = shownHeight + extraHeight;
    // At least 320 pixels wide at 96 DPI, scaled to the monitor's DPI; the picture
    // itself is drawn one to one in device pixels at any DPI.
    const int minimum = framework::ScaleForDpi(320, framework::WindowDpi(hMain));
    if (w <= minimum) w = minimum;
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    if (w > desktop.right - desktop.left) w = desktop.right - desktop.left;
    if (h > desktop.bottom - desktop.top) h = desktop.bottom - desktop.top;
    int x = window.left;
    int y = window.top;
    if (fitting) {
      // Moved as little as needed to lie inside the work area.
      if (x + w > work.right) x = work.right - w;
      if (x < work.left) x = work.left;
      if (y + h > work.bottom) y = work.bottom - h;
      if (y < work.top) y = work.top;
    }
    ::MoveWindow(hMain, x, y, w, h, TRUE);
    RECT after{};
    ::GetClientRect(m_hWnd, &after);
    if (after.bottom - after.top == shownHeight) break;
  }

  char text[64];
  snprintf(text, sizeof text, "%dx%d (%dBPP)", pDoc->m_nWidth, pDoc->m_nHeight, pDoc->m_pDib->m_nBitCount);
  std::string status = text;
  if (pDoc->m_bScaled) {
    snprintf(text, sizeof text, " %d%%",
             ScalePercent(pDoc->m_nWidth, pDoc->m_nHeight, pDoc->m_scaled.GetWidth(), pDoc->m_scaled.GetHeight()));
    status += text;
  }
  // The size pane grows for the scale beside the size.
  pMain->SetPaneWidth(1, pDoc->m_bScaled ? 150 : 100);
  pMain->SetStatusText(1, status);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMLView::StopEffect() {
  const bool running = m_effect.HasEffect();
  m_effect.Reset();
  // A picture shown scaled showed the scaled copy of the last frame drawn, and the
  // worker may have written one frame more into the picture since: the copy is made
  // again from what the picture now holds, which Copy and a repaint use.
  CMLDoc* pDoc = GetDocument();
  if (running && ::IsWindow(m_hWnd) && pDoc && pDoc->m_pDib && pDoc->m_bScaled &&
      ScaleAreaAverage(*pDoc->m_pDib, pDoc->m_scaled, pDoc->m_scaled.GetWidth(), pDoc->m_scaled.GetHeight()))
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMLView::OnFileOpenPicture() {
  StopEffect();
  GetDocument()->ShowOpenDialog();
}

void CMLView::OnFileReload() {
  StopEffect();
  if (!GetDocument()->m_strPath.empty()) GetDocument()->Reload();
}

void CMLView::OnFilePrevious() {
  StopEffect();
  GetDocument()->OpenPrevious();
}

void CMLView::OnFileNext() {
  StopEffect();
  GetDocument()->OpenNext();
}

void CMLView::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
  StopEffect();
  // On release, so that holding the key down moves one file only.
  if (nChar == VK_SPACE) {
    GetDocument()->OpenNext();
  } else if (nChar == VK_BACK) {
    GetDocument()->OpenPrevious();
  }
  DefWindowProc(WM_KEYUP, nChar, MAKELPARAM(nRepCnt, nFlags));
}

void CMLView::OnUpdateFileBrowse(CCmdUI* pCmdUI) { pCmdUI->Enable(!GetDocument()->m_strPath.empty()); }

// Copy leaves a running effect alone: the frame on screen is what is copied.
void CMLView::OnEditCopy() { GetDocument()->CopyToClipboard(); }

void CMLView::OnEditPaste() {
  StopEffect();
  GetDocument()->PasteFromClipboard();
}

void CMLView::OnUpdateEditCopy(CCmdUI* pCmdUI) { pCmdUI->Enable(GetDocument()->m_pDib->m_hBitmap != nullptr); }

void CMLView::OnUpdateEditPaste(CCmdUI* pCmdUI) { pCmdUI->Enable(::IsClipboardFormatAvailable(CF_BITMAP) != 0); }

void CMLView::OnToolsSettings() {
  // No effect runs while the dialog's own message loop does.
  StopEffect();
  std::string dir = GetDocument()->m_strSpiDir;
  if (m_host.EditPluginDirectory(dir)) {
    GetDocument()->m_strSpiDir = dir;
    GetDocument()->LoadPlugins();
  }
}

void CMLView::OnViewFitLarge() {
  CMLDoc* pDoc = GetDocument();
  pDoc->SetFitLarge(!pDoc->m_bFitLarge);
}

void CMLView::OnViewAutoRotate() {
  StopEffect();
  CMLDoc* pDoc = GetDocument();
  pDoc->SetAutoRotate(!pDoc->m_bAutoRotate);
}

void CMLView::OnUpdateViewFitLarge(CCmdUI* pCmdUI) { pCmdUI->SetCheck(GetDocument()->m_bFitLarge); }

void CMLView::OnUpdateViewAutoRotate(CCmdUI* pCmdUI) { pCmdUI->SetCheck(GetDocument()->m_bAutoRotate); }

template <class Effect>
void CMLView::StartDemo() {
  StopEffect();
  CMLDoc* pDoc = GetDocument();
  pDoc->ReleaseSpare();
  if (!pDoc->m_pDib->m_hBitmap) {
    // Nothing shown: the effect works on a fresh canvas of the view's size.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    pDoc->m_pDib->Create(client.right, client.bottom, 24);
    if (pDoc->m_pDib->CreateSection(nullptr)) {
      pDoc->m_nWidth = client.right;
      pDoc->m_nHeight = client.bottom;
    }
  }
  m_frameTimer.Restart();
  m_nFrameCount = 0;
  std::unique_ptr<CEffect> effect;
  // An effect keeps a copy of the picture, and up to half a picture more: on a very
  // large picture (above all in the 32-bit build) it may not get them, or a size may
  // not fit the address space. Nothing starts; the picture stays as it is.
  auto noMemory = [] {
    if (CFrameWnd* pMain = AfxGetMainWnd()) pMain->SetStatusText(0, std::wstring(kNoMemoryForEffect));
  };
  try {
    // Only allocates: the set-up (copying the picture, tables) is the first worker's.
    effect = std::make_unique<Effect>(m_hWnd, pDoc->m_pDib.get());
  } catch (const std::bad_alloc&) {
    noMemory();
    return;
  } catch (const std::length_error&) {
    noMemory();
    return;
  }
  // Running from here on: the owner has an effect for StopEffect to stop.
  m_effect.Reset(std::move(effect));
  m_effect.StartFrame();
}

void CMLView::OnDemoFire() { StartDemo<CFireEffect>(); }
void CMLView::OnDemoRipple() { StartDemo<CRippleEffect>(); }
void CMLView::OnDemoTunnel() { StartDemo<CTunnelEffect>(); }
void CMLView::OnDemoLifeGame() { StartDemo<CLifeGameEffect>(); }
void CMLView::OnDemoStop() { StopEffect(); }

void CMLView::OnUpdateDemo(CCmdUI* pCmdUI) { pCmdUI->Enable(!m_effect.HasEffect()); }
void CMLView::OnUpdateDemoStop(CCmdUI* pCmdUI) { pCmdUI->Enable(m_effect.HasEffect()); }

LRESULT CMLView::OnEffectFrame(WPARAM wParam, LPARAM lParam) {
  // Only the current run's frames: a message of a stopped or replaced effect would
  // start a second chain of frames, or name an effect that no longer exists.
  if (!m_effect.IsCurrentFrame(wParam, lParam)) return 0;
  CMLDoc* pDoc = GetDocument();
  if (framework::WindowDC dc(m_hWnd); dc.get()) {
    CDibImage::FrameAccess frame(*pDoc->m_pDib);
    // A picture shown scaled shows each frame scaled the same way.
    if (pDoc->m_bScaled &&
        ScaleAreaAverage(*pDoc->m_pDib, pDoc->m_scaled, pDoc->m_scaled.GetWidth(), pDoc->m_scaled.GetHeight())) {
      pDoc->m_scaled.Draw(dc.get());
    } else {
      pDoc->m_pDib->Draw(dc.get());
    }
  }
  if (++m_nFrameCount >= 10) {
    char text[32];
    snprintf(text, sizeof text, "%.1ffps", 10.0 / m_frameTimer.GetElapsed());
    if (CFrameWnd* pMain = AfxGetMainWnd()) pMain->SetStatusText(0, text);
    m_nFrameCount = 0;
    m_frameTimer.Restart();
  }
  m_effect.StartFrame();
  return 0;
}
