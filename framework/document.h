// CDocument: the data of the program's one document, which its view shows.
#pragma once

#include <windows.h>

#include "framework/cmd_target.h"

class CView;

class CDocument : public CCmdTarget {
 public:
  // The view of this document (the program has exactly one), or null.
  CView* GetFirstView() const { return m_pView; }
  void SetFirstView(CView* pView) { m_pView = pView; }

  virtual BOOL OnNewDocument() { return TRUE; }
  // Opens the file named on the command line or dropped on the frame. The base reads
  // nothing and fails.
  virtual BOOL OnOpenDocument(const char* lpszPathName) {
    (void)lpszPathName;
    return FALSE;
  }
  // Tells the view that the contents changed (CView::OnUpdate).
  void UpdateAllViews();
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

 private:
  CView* m_pView = nullptr;
  BOOL m_bModified = FALSE;
};
