// CView: the window that fills the frame's client area and shows its document.
//
// The view knows its document only as the pointer it was created for; the document
// tells it of changes (CDocument::UpdateAllViews) and the frame that made it tells the
// document when it goes.
#pragma once

#include <windows.h>

#include "framework/wnd.h"

class CDocument;

class CView : public CWnd {
 public:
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
