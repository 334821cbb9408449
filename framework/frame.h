// The frame window of the single document.
//
// CFrameWnd loads its menu, accelerators, icon and first caption from one resource
// number, creates the view, lays out the view and the status bar, routes commands
// (view, document, frame, application), asks update handlers when a popup opens and
// before an accelerator's command runs, shows menu prompts in status-bar pane 0,
// hands dropped files to its owner (the application), writes the status bar's panes
// for the rest of the program, and takes the size the system suggests when
// it moves to a monitor of another DPI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/cmd_target.h"
#include "framework/wnd.h"

class CDocument;
class CFrameWnd;
class CStatusBar;
class CView;

// What a frame asks of the application that made it: the last stop of the command
// route (its command map), the opening of a file dropped on the frame, and word of
// the frame's creation and of its end.
class CFrameOwner : public CCmdTarget {
 public:
  virtual void OnFrameCreated(CFrameWnd* pFrame) = 0;
  virtual void OnFrameDestroyed(CFrameWnd* pFrame) = 0;
  virtual void OpenDroppedFile(const char* lpszPathName) = 0;
};

class CFrameWnd : public CWnd {
 public:
  using ViewFactory = std::function<CView*()>;

  // Creates the frame from resource nIDResource (menu, accelerators, icon, caption
  // from the first field of the string) with a view made by `makeView` for pDocument;
  // tells pOwner once it exists.
  BOOL LoadFrame(UINT nIDResource, const ViewFactory& makeView, CDocument* pDocument, CFrameOwner* pOwner);
  CView* GetActiveView() const { return m_pViewActive; }

  // Runs (kExecute), updates (kUpdate) or looks for (kProbe) a command along the
  // route view, document, frame, application.
  BOOL RouteCommand(UINT nID, CmdKind kind, CCmdUI* pCmdUI);
  // Whether a command may run now: its update handler's answer, else whether any
  // target handles it.
  BOOL IsCommandEnabled(UINT nID);
  // The same, also giving the check mark its update handler set (-1: none set).
  BOOL IsCommandEnabled(UINT nID, int* pCheck);
  // Sets the message pane (pane 0) of the status bar.
  void SetMessageText(const std::wstring& text);
  // Sets any pane of the status bar to a text in code page 932, or in UTF-16, redrawn
  // at once; a pane the bar does not have is left alone.
  void SetStatusText(int nPane, const std::string& strText);
  void SetStatusText(int nPane, const std::wstring& strText);
  // Width of a fixed pane, in pixels at 96 DPI; the same width again changes nothing.
  void SetPaneWidth(int nPane, int cxWidth);

  HACCEL m_hAccelTable = nullptr;
  CStatusBar* m_pStatusBar = nullptr;

 protected:
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  // Creates the view; derived frames call it first from their own OnCreate.
  int OnCreate(LPCREATESTRUCTW lpCreateStruct);

  BEGIN_MSG_MAP()
    MSG_WM_CREATE(OnCreate)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
    MESSAGE_HANDLER(WM_MENUSELECT, OnMenuSelect)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
    MESSAGE_HANDLER(WM_DROPFILES, OnDropFiles)
    MESSAGE_HANDLER(WM_DPICHANGED, OnDpiChanged)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP(CWnd)

 private:
  LRESULT OnCommand(WPARAM, LPARAM);
  LRESULT OnInitMenuPopup(WPARAM, LPARAM);
  LRESULT OnMenuSelect(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnSetFocus(WPARAM, LPARAM);
  LRESULT OnDropFiles(WPARAM, LPARAM);
  // Moved to a monitor of another DPI: takes the size the system suggests for it.
  LRESULT OnDpiChanged(WPARAM, LPARAM);
  LRESULT OnClose(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  void RecalcLayout();

  ViewFactory m_makeView;
  CDocument* m_pDocument = nullptr;
  CFrameOwner* m_pOwner = nullptr;
  CView* m_pViewActive = nullptr;
};
