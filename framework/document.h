// CDocument and the single-document template that makes the one document, frame and
// view of the program and reuses the document for every New and open by name.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/cmd_target.h"
#include "framework/frame.h"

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

class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<CDocument*()>;
  using FrameFactory = std::function<CFrameWnd*()>;

  CSingleDocTemplate(UINT nIDResource, DocumentFactory makeDocument, FrameFactory makeFrame,
                     CFrameWnd::ViewFactory makeView);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  // Makes the document, frame and view at the first call. With a path: the document
  // opens it (FALSE when it cannot); without: a new, empty document. Either way the
  // view's OnInitialUpdate follows. Null when nothing could be made.
  CDocument* OpenDocumentFile(const char* lpszPathName);
  CDocument* GetDocument() const { return m_pDocument.get(); }

 private:
  BOOL CreateObjects();

  UINT m_nIDResource;
  DocumentFactory m_makeDocument;
  FrameFactory m_makeFrame;
  CFrameWnd::ViewFactory m_makeView;
  std::unique_ptr<CDocument> m_pDocument;
};
