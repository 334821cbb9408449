// CMainFrame: the program's only top-level window, with the view as its client and
// a status bar of two panes: pane 0 for messages (menu prompts, the frame rate of a
// demo effect), pane 1, 100 pixels wide at the right, for the picture's size. The
// rest of the program writes them through CFrameWnd::SetStatusText.
#pragma once

#include "framework/frame.h"
#include "framework/status_bar.h"

class CMainFrame : public CFrameWnd {
 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);

  BEGIN_MSG_MAP()
    MSG_WM_CREATE(OnCreate)
  END_MSG_MAP(CFrameWnd)

  CStatusBar m_wndStatusBar;
};
