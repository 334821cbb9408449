// CMainFrame: the program's only top-level window, with the view as its client and
// a status bar of two panes: pane 0 for messages (menu prompts, the frame rate of a
// demo effect), pane 1, 100 pixels wide at the right, for the picture's size.
#pragma once

#include <string>

#include "framework/frame.h"
#include "framework/status_bar.h"

class CMainFrame : public CFrameWnd {
 public:
  // Sets status-bar pane 0 or 1 to a text in code page 932, redrawn at once.
  void SetStatusText(int nPane, std::string strText);
  // The same for a text the program holds in UTF-16.
  void SetStatusText(int nPane, const std::wstring& strText);
  // Width of pane 1, the size pane (100 pixels unless the scale is shown beside the size).
  void SetSizePaneWidth(int cxWidth);

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);

  BEGIN_MSG_MAP()
    MSG_WM_CREATE(OnCreate)
  END_MSG_MAP(CFrameWnd)

  CStatusBar m_wndStatusBar;
  int m_nSizePaneWidth = 100;
};
