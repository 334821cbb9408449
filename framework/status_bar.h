// CStatusBar: the status-bar control (msctls_statusbar32) at the bottom of a frame.
//
// Panes are set up with SetIndicators and SetPaneInfo: a pane of style SBPS_STRETCH
// takes all the width the fixed panes leave; a fixed pane is `cxWidth` pixels wide at
// 96 DPI, scaled to the DPI of the bar's monitor. The frame calls Layout whenever its
// size or its monitor's DPI changes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/wnd.h"

#define SBPS_NORMAL 0x0000u
#define SBPS_STRETCH 0x08000000u
#define CBRS_BOTTOM 0x8200u

class CStatusBar {
 public:
  // Creates the control as child `nID` of the frame; `dwStyle` holds WS_CHILD and
  // WS_VISIBLE (the control bar bits are the frame's business).
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID);
  BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
  void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
  // Only the width of a pane; the same width again changes nothing.
  void SetPaneWidth(int nIndex, int cxWidth);
  // Sets a pane's text; a text equal to the present one changes nothing.
  BOOL SetPaneText(int nIndex, const std::wstring& text, BOOL bUpdate = TRUE);
  std::wstring GetPaneText(int nIndex) const;
  // Places the control at the bottom of its parent and recomputes the pane edges.
  void Layout();
  int GetHeight() const;

  HWND m_hWnd = nullptr;

 private:
  struct Pane {
    UINT id = 0;
    UINT style = SBPS_NORMAL;
    int width = 0;
  };
  std::vector<Pane> m_panes;
};
