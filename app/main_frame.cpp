#include "app/main_frame.h"

#include "app/resource.h"
#include "framework/dpi.h"

namespace {

// Two panes, neither tied to a keyboard indicator; pane 0 is the message pane.
constexpr UINT indicators[] = {0, 0};

}  // namespace

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // 320 x 240 at 96 DPI, at the system's DPI (the window's monitor is not known yet).
  const UINT dpi = framework::WindowDpi(nullptr);
  cs.cx = framework::ScaleForDpi(320, dpi);
  cs.cy = framework::ScaleForDpi(240, dpi);
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR)) return -1;
  m_pStatusBar = &m_wndStatusBar;
  if (!m_wndStatusBar.SetIndicators(indicators, 2)) return -1;
  m_wndStatusBar.SetPaneInfo(0, 0, SBPS_STRETCH, 0);
  m_wndStatusBar.SetPaneInfo(1, 0, SBPS_NORMAL, 100);
  return 0;
}
