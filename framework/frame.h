// The frame window of the single document and the view that fills its client area.
//
// CFrameWnd loads its menu, accelerators, icon and first caption from one resource
// number, creates the view, lays out the view and the status bar, routes commands
// (view, document, frame, application), asks update handlers when a popup opens and
// before an accelerator's command runs, shows menu prompts in status-bar pane 0,
// hands dropped files to the application, and takes the size the system suggests when
// it moves to a monitor of another DPI.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/wnd.h"

class CDocument;
class CStatusBar;
class CView;

class CView : public CWnd {
 public:
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }

  // Creates the view window as the frame's client (the pane AFX_IDW_PANE_FIRST).
  BOOL Create(CWnd* pParent, CDocument* pDocument);

  // After a new or opened document: the base invalidates the whole view.
  virtual void OnInitialUpdate();
  // Before the document's contents are replaced (New, open by name).
  virtual void OnDocumentChanging() {}
  // The document's contents changed (CDocument::UpdateAllViews): the base invalidates
  // the whole view.
  virtual void OnUpdate();
  virtual void OnDraw(HDC hDC) = 0;

 protected:
  // The base turns a border into a sunken client edge.
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  BEGIN_MSG_MAP()
    MSG_WM_PAINT(OnPaint)
    MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
  END_MSG_MAP(CWnd)

  CDocument* m_pDocument = nullptr;

 private:
  void OnPaint();
  LRESULT OnMouseActivate(WPARAM, LPARAM);
};

class CFrameWnd : public CWnd {
 public:
  using ViewFactory = std::function<CView*()>;

  // Creates the frame from resource nIDResource (menu, accelerators, icon, caption
  // from the first field of the string) with a view made by `makeView` for pDocument.
  BOOL LoadFrame(UINT nIDResource, const ViewFactory& makeView, CDocument* pDocument);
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
  CView* m_pViewActive = nullptr;
};
