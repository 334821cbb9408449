#include "docview/ml_view.h"

#include <stdio.h>
#include <windowsx.h>

#include <algorithm>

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
#include "framework/status_bar.h"
#include "framework/text.h"

namespace {
constexpr UINT_PTR kHideCursorTimer = 1;
constexpr wchar_t kNoMemoryForEffect[] = L"メモリが足りないため、エフェクトを開始できません";
}  // namespace

CMLView::~CMLView() { StopEffect(); }

CMLDoc* CMLView::GetDocument() const { return static_cast<CMLDoc*>(m_pDocument); }


BOOL CMLView::OnEraseBkgnd(HDC hDC) {
  if (m_bFullScreen) {
    // Black around the picture.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::FillRect(hDC, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    return TRUE;
  }
  return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0));
}

void CMLView::DrawShown(HDC hDC, const RECT& paint) {
  CMLDoc* pDoc = GetDocument();
  if (!pDoc || !pDoc->m_pDib) return;
  // Never half a frame: a running effect's worker holds the same guard while it writes.
  CDibImage::FrameAccess frame(*pDoc->m_pDib);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  pDoc->m_shown.SetClient(client.right, client.bottom);
  // What is shown is made for the visible part only (a scaled copy is made once per
  // level and place, and per effect frame).
  const ShownPart part = pDoc->m_shown.Render();
  if (!part.image || !part.image->m_hBitmap) return;
  // Only what is to be painted is converted and copied.
  const int left = std::max<int>(paint.left, part.dstX);
  const int top = std::max<int>(paint.top, part.dstY);
  const int right = std::min<int>(paint.right, part.dstX + part.width);
  const int bottom = std::min<int>(paint.bottom, part.dstY + part.height);
  if (left >= right || top >= bottom) return;
  const int srcLeft = part.srcX + (left - part.dstX);
  const int srcTop = part.srcY + (top - part.dstY);
  // GDI counts a source rectangle's rows from the bottom row of the picture.
  const int rows = part.image->GetHeight();
  ::StretchDIBits(hDC, left, top, right - left, bottom - top, srcLeft, rows - (srcTop + bottom - top), right - left,
                  bottom - top, part.image->m_pBits, part.image->m_pInfo, DIB_RGB_COLORS, SRCCOPY);
}

void CMLView::OnDraw(HDC hDC) {
  RECT paint{};
  const int clip = ::GetClipBox(hDC, &paint);
  if (clip == NULLREGION) return;
  if (clip == ERROR) ::GetClientRect(m_hWnd, &paint);
  DrawShown(hDC, paint);
}

LRESULT CMLView::OnSize(WPARAM wParam, LPARAM lParam) {
  if (CMLDoc* pDoc = GetDocument()) pDoc->m_shown.SetClient(LOWORD(lParam), HIWORD(lParam));
  return DefWindowProc(WM_SIZE, wParam, lParam);
}

void CMLView::OnInitialUpdate() {
  StopEffect();
  CView::OnInitialUpdate();
  FitToPicture();
}

int CMLView::MinimumFrameWidth(HWND hMain) {
  // At least 320 pixels at 96 DPI, scaled to the monitor's DPI; the picture itself is
  // drawn one to one in device pixels at any DPI.
  return framework::ScaleForDpi(320, framework::WindowDpi(hMain));
}

bool CMLView::WorkAreaBox(RECT* work, int extraWidth, int extraHeight) {
  CFrameWnd* pMain = AfxGetMainWnd();
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!pMain || !::GetMonitorInfoW(::MonitorFromWindow(pMain->m_hWnd, MONITOR_DEFAULTTONEAREST), &info)) return false;
  *work = info.rcWork;
  GetDocument()->m_shown.SetFitBox(work->right - work->left - extraWidth, work->bottom - work->top - extraHeight);
  return true;
}

void CMLView::UpdateSizePane() {
  CMLDoc* pDoc = GetDocument();
  CFrameWnd* pMain = AfxGetMainWnd();
  if (!pDoc || !pMain || !pDoc->m_pDib->m_hBitmap) return;
  char text[64];
  snprintf(text, sizeof text, "%dx%d (%dBPP)", pDoc->m_nWidth, pDoc->m_nHeight, pDoc->m_pDib->m_nBitCount);
  std::string status = text;
  // The level beside the size, once the picture is not shown one to one or the user
  // chose a level.
  const CShownPicture& shown = pDoc->m_shown;
  const bool level = shown.Zoomed() || shown.ShownWidth() != shown.PictureWidth() ||
                     shown.ShownHeight() != shown.PictureHeight();
  if (level) {
    snprintf(text, sizeof text, " %d%%", shown.Percent());
    status += text;
  }
  // The size pane grows for the level beside the size.
  pMain->SetPaneWidth(1, level ? 150 : 100);
  pMain->SetStatusText(1, status);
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

  if (m_bFullScreen) {
    // The frame covers the monitor: only what is shown changes.
    pDoc->ShownChanged();
    UpdateSizePane();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return;
  }
  ShownChanged(false);
}

void CMLView::ShownChanged(bool refit) {
  CMLDoc* pDoc = GetDocument();
  CFrameWnd* pMain = AfxGetMainWnd();
  if (!pDoc || !pMain || !pDoc->m_pDib->m_hBitmap) return;
  HWND hMain = pMain->m_hWnd;
  CShownPicture& shown = pDoc->m_shown;
  if (m_bFullScreen) {
    pDoc->ShownChanged();
    UpdateSizePane();
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return;
  }
  // A menu bar that wraps (or unwraps) at the new width changes the client's height:
  // then the fit is made once more, so that the client holds the picture either way.
  // In a window the picture's box is the largest client the monitor's work area
  // leaves; the frame's edges, menu bar and status bar are measured as they are now.
  // With FitLarge, or once the user zoomed, the frame is kept inside the work area.
  for (int pass = 0; pass < 2; ++pass) {
    RECT client{};
    RECT window{};
    ::GetClientRect(m_hWnd, &client);
    ::GetWindowRect(hMain, &window);
    const int extraWidth = (window.right - window.left) - (client.right - client.left);
    const int extraHeight = (window.bottom - window.top) - (client.bottom - client.top);
    RECT work{};
    const bool haveWork = WorkAreaBox(&work, extraWidth, extraHeight);
    const bool fitting = haveWork && (shown.FitLarge() || shown.Zoomed() || refit);
    pDoc->ShownChanged();
    int shownWidth = shown.ShownWidth();
    int shownHeight = shown.ShownHeight();
    if (fitting) {
      // A picture larger than the box pans inside it.
      shownWidth = std::min(shownWidth, shown.FitBoxWidth());
      shownHeight = std::min(shownHeight, shown.FitBoxHeight());
    }
    int w = shownWidth + extraWidth;
    int h = shownHeight + extraHeight;
    const int minimum = MinimumFrameWidth(hMain);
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
    shown.SetClient(after.right, after.bottom);
    if (after.bottom - after.top == std::min(shownHeight, static_cast<int>(h - extraHeight))) break;
  }
  UpdateSizePane();
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMLView::StopEffect() {
  const bool running = m_effect.HasEffect();
  m_effect.Reset();
  // A picture shown scaled showed the copy of the last frame drawn, and the worker may
  // have written one frame more into the picture since: the copy is made again from
  // what the picture now holds, for the next repaint.
  CMLDoc* pDoc = GetDocument();
  if (running && ::IsWindow(m_hWnd) && pDoc && pDoc->m_pDib) {
    pDoc->m_shown.PixelsChanged();
    const CShownPicture& shown = pDoc->m_shown;
    if (shown.ShownWidth() != shown.PictureWidth() || shown.ShownHeight() != shown.PictureHeight())
      ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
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

LRESULT CMLView::OnKeyDown(WPARAM wParam, LPARAM lParam) {
  CShownPicture& shown = GetDocument()->m_shown;
  const int stepX = std::max(1, shown.ClientWidth() / 8);
  const int stepY = std::max(1, shown.ClientHeight() / 8);
  int dx = 0, dy = 0;
  switch (wParam) {
    case VK_LEFT: dx = -stepX; break;
    case VK_RIGHT: dx = stepX; break;
    case VK_UP: dy = -stepY; break;
    case VK_DOWN: dy = stepY; break;
    default: return DefWindowProc(WM_KEYDOWN, wParam, lParam);
  }
  if (shown.PanBy(dx, dy)) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return 0;
}

LRESULT CMLView::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  if (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) {
    // Zoom around the cursor, a level per notch.
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &at);
    CShownPicture& shown = GetDocument()->m_shown;
    if (delta > 0 ? shown.ZoomIn(at.x, at.y) : shown.ZoomOut(at.x, at.y)) ShownChanged(true);
    return 0;
  }
  // Down steps to the next file, up to the previous one, as Space and Backspace do.
  m_nWheel += delta;
  while (m_nWheel <= -WHEEL_DELTA || m_nWheel >= WHEEL_DELTA) {
    const bool next = m_nWheel < 0;
    m_nWheel += next ? WHEEL_DELTA : -WHEEL_DELTA;
    StopEffect();
    if (next) {
      GetDocument()->OpenNext();
    } else {
      GetDocument()->OpenPrevious();
    }
  }
  return 0;
}

LRESULT CMLView::OnLButtonDown(WPARAM, LPARAM lParam) {
  m_bDragging = true;
  m_dragFrom = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::SetCapture(m_hWnd);
  return 0;
}

LRESULT CMLView::OnMouseMove(WPARAM, LPARAM lParam) {
  const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (m_bFullScreen && (at.x != m_lastCursor.x || at.y != m_lastCursor.y)) {
    // Shown again when it moves; hidden again after two still seconds.
    m_lastCursor = at;
    if (m_bCursorHidden) {
      m_bCursorHidden = false;
      ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    }
    ::SetTimer(m_hWnd, kHideCursorTimer, 2000, nullptr);
  }
  if (!m_bDragging) return 0;
  const int dx = m_dragFrom.x - at.x, dy = m_dragFrom.y - at.y;
  m_dragFrom = at;
  if (GetDocument()->m_shown.PanBy(dx, dy)) {
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    ::UpdateWindow(m_hWnd);
  }
  return 0;
}

LRESULT CMLView::OnLButtonUp(WPARAM, LPARAM) {
  if (m_bDragging) {
    m_bDragging = false;
    ::ReleaseCapture();
  }
  return 0;
}

LRESULT CMLView::OnTimer(WPARAM wParam, LPARAM lParam) {
  if (wParam != kHideCursorTimer) return DefWindowProc(WM_TIMER, wParam, lParam);
  ::KillTimer(m_hWnd, kHideCursorTimer);
  if (m_bFullScreen) {
    m_bCursorHidden = true;
    ::SetCursor(nullptr);
  }
  return 0;
}

LRESULT CMLView::OnSetCursor(WPARAM wParam, LPARAM lParam) {
  if (m_bFullScreen && m_bCursorHidden && LOWORD(lParam) == HTCLIENT) {
    ::SetCursor(nullptr);
    return TRUE;
  }
  return DefWindowProc(WM_SETCURSOR, wParam, lParam);
}

void CMLView::OnViewZoomIn() {
  if (GetDocument()->m_shown.ZoomInAtCentre()) ShownChanged(true);
}

void CMLView::OnViewZoomOut() {
  if (GetDocument()->m_shown.ZoomOutAtCentre()) ShownChanged(true);
}

void CMLView::OnViewActual() {
  GetDocument()->m_shown.Actual();
  ShownChanged(true);
}

void CMLView::OnViewFit() {
  GetDocument()->m_shown.Fit();
  ShownChanged(true);
}

void CMLView::OnViewFullScreen() {
  CMLDoc* pDoc = GetDocument();
  CFrameWnd* pMain = AfxGetMainWnd();
  if (!pMain) return;
  HWND hMain = pMain->m_hWnd;
  if (m_bFullScreen) {
    OnViewLeaveFullScreen();
    return;
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(::MonitorFromWindow(hMain, MONITOR_DEFAULTTONEAREST), &info)) return;
  // What leaving gives back: the frame's place, style and menu, the status bar, the
  // view's edge and the box.
  m_savedPlacement.length = sizeof m_savedPlacement;
  ::GetWindowPlacement(hMain, &m_savedPlacement);
  m_savedStyle = ::GetWindowLongPtrW(hMain, GWL_STYLE);
  m_savedViewExStyle = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
  m_savedViewStyle = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  m_hSavedMenu = ::GetMenu(hMain);
  m_pSavedStatusBar = pMain->m_pStatusBar;
  m_savedBoxWidth = pDoc->m_shown.FitBoxWidth();
  m_savedBoxHeight = pDoc->m_shown.FitBoxHeight();
  m_bFullScreen = true;
  // The frame's layout leaves the bar out while it is hidden.
  pMain->m_pStatusBar = nullptr;
  if (m_pSavedStatusBar && m_pSavedStatusBar->m_hWnd) ::ShowWindow(m_pSavedStatusBar->m_hWnd, SW_HIDE);
  ::SetMenu(hMain, nullptr);
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, m_savedViewExStyle & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, m_savedViewStyle & ~static_cast<LONG_PTR>(WS_BORDER));
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ::SetWindowLongPtrW(hMain, GWL_STYLE, (m_savedStyle & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_MAXIMIZE)) | WS_POPUP);
  const RECT& m = info.rcMonitor;
  pDoc->m_shown.SetFullScreen(true);
  pDoc->m_shown.SetFitBox(m.right - m.left, m.bottom - m.top);
  // Shown as a new picture is in full screen: fitted when larger, centred.
  pDoc->m_shown.NewPicture(pDoc->m_pDib.get());
  ::SetWindowPos(hMain, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  m_lastCursor = POINT{-1, -1};
  ::SetTimer(m_hWnd, kHideCursorTimer, 2000, nullptr);
  ShownChanged(false);
}

void CMLView::OnViewLeaveFullScreen() {
  if (!m_bFullScreen) return;
  CMLDoc* pDoc = GetDocument();
  CFrameWnd* pMain = AfxGetMainWnd();
  if (!pMain) return;
  HWND hMain = pMain->m_hWnd;
  m_bFullScreen = false;
  ::KillTimer(m_hWnd, kHideCursorTimer);
  if (m_bCursorHidden) {
    m_bCursorHidden = false;
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  }
  pDoc->m_shown.SetFullScreen(false);
  pDoc->m_shown.SetFitBox(m_savedBoxWidth, m_savedBoxHeight);
  pDoc->m_shown.NewPicture(pDoc->m_pDib.get());
  ::SetWindowLongPtrW(hMain, GWL_STYLE, m_savedStyle);
  ::SetMenu(hMain, m_hSavedMenu);
  pMain->m_pStatusBar = m_pSavedStatusBar;
  if (m_pSavedStatusBar && m_pSavedStatusBar->m_hWnd) ::ShowWindow(m_pSavedStatusBar->m_hWnd, SW_SHOW);
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, m_savedViewStyle);
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, m_savedViewExStyle);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ::SetWindowPos(hMain, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ::SetWindowPlacement(hMain, &m_savedPlacement);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  pDoc->m_shown.SetClient(client.right, client.bottom);
  pDoc->ShownChanged();
  UpdateSizePane();
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMLView::OnViewKeepZoom() {
  CMLDoc* pDoc = GetDocument();
  pDoc->SetKeepZoom(!pDoc->KeepZoom());
}

void CMLView::OnUpdateViewZoom(CCmdUI* pCmdUI) { pCmdUI->Enable(GetDocument()->m_shown.HasPicture()); }

void CMLView::OnUpdateViewFullScreen(CCmdUI* pCmdUI) { pCmdUI->SetCheck(m_bFullScreen); }

void CMLView::OnUpdateViewKeepZoom(CCmdUI* pCmdUI) { pCmdUI->SetCheck(GetDocument()->KeepZoom()); }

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
  pDoc->SetFitLarge(!pDoc->FitLarge());
}

void CMLView::OnViewAutoRotate() {
  StopEffect();
  CMLDoc* pDoc = GetDocument();
  pDoc->SetAutoRotate(!pDoc->m_bAutoRotate);
}

void CMLView::OnUpdateViewFitLarge(CCmdUI* pCmdUI) { pCmdUI->SetCheck(GetDocument()->FitLarge()); }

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
    pDoc->m_shown.NewPicture(pDoc->m_pDib.get());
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
  // Each frame is shown at the present level, its visible part made again.
  GetDocument()->m_shown.PixelsChanged();
  if (framework::WindowDC dc(m_hWnd); dc.get()) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    DrawShown(dc.get(), client);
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
