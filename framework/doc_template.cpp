#include "framework/doc_template.h"

#include <utility>

#include "framework/view.h"

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, DocumentFactory makeDocument,
                                       FrameFactory makeFrame, CFrameWnd::ViewFactory makeView)
    : m_nIDResource(nIDResource),
      m_makeDocument(std::move(makeDocument)),
      m_makeFrame(std::move(makeFrame)),
      m_makeView(std::move(makeView)) {}

CSingleDocTemplate::~CSingleDocTemplate() {
  // The frame and its view must not outlive the document.
  if (m_pDocument && m_pDocument->GetFirstView()) {
    HWND hFrame = ::GetParent(m_pDocument->GetFirstView()->m_hWnd);
    if (hFrame) ::DestroyWindow(hFrame);
  }
}

BOOL CSingleDocTemplate::CreateObjects() {
  m_pDocument.reset(m_makeDocument());
  if (!m_pDocument) return FALSE;
  CFrameWnd* pFrame = m_makeFrame();
  if (!pFrame) return FALSE;
  // The owner (the application) takes the new frame as its main window.
  if (!pFrame->LoadFrame(m_nIDResource, m_makeView, m_pDocument.get(), m_pFrameOwner)) {
    delete pFrame;  // no window was made for it (a half-made window deleted its view)
    m_pDocument.reset();
    return FALSE;
  }
  return TRUE;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* lpszPathName) {
  if (!m_pDocument && !CreateObjects()) return nullptr;
  CDocument* pDocument = m_pDocument.get();
  CView* pView = pDocument->GetFirstView();
  // The view lets go of what it does with the present contents before they change.
  if (pView) pView->OnDocumentChanging();
  BOOL ok;
  if (lpszPathName) {
    ok = pDocument->OnOpenDocument(lpszPathName);
  } else {
    ok = pDocument->OnNewDocument();
  }
  if (pView) pView->OnInitialUpdate();
  return ok ? pDocument : nullptr;
}
