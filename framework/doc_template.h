// CSingleDocTemplate: makes the one document, frame and view of the program and reuses
// the document for every New and open by name.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "framework/document.h"
#include "framework/frame.h"

class CSingleDocTemplate {
 public:
  using DocumentFactory = std::function<CDocument*()>;
  using FrameFactory = std::function<CFrameWnd*()>;

  CSingleDocTemplate(UINT nIDResource, DocumentFactory makeDocument, FrameFactory makeFrame,
                     CFrameWnd::ViewFactory makeView);
  ~CSingleDocTemplate();
  CSingleDocTemplate(const CSingleDocTemplate&) = delete;
  CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

  // The owner of the frames it makes (the application, when it takes the template).
  void SetFrameOwner(CFrameOwner* pOwner) { m_pFrameOwner = pOwner; }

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
  CFrameOwner* m_pFrameOwner = nullptr;
  std::unique_ptr<CDocument> m_pDocument;
};
