// CMLView: the client area of the main frame. Draws the document's picture one to one
// at its top-left, fits the frame around the picture and writes the caption and the
// size text after every change of picture (FitToPicture), handles Open and Reload,
// and stops a running demo effect before anything changes the picture (StopEffect).
#pragma once

#include "app/resource.h"
#include "framework/frame.h"

class CEffect;
class CMLDoc;

class CMLView : public CView {
 public:
  CMLView() = default;
  ~CMLView() override;

  CMLDoc* GetDocument() const;

  void FitToPicture();
  void StopEffect();

  void OnInitialUpdate() override;
  void OnDocumentChanging() override { StopEffect(); }
  void OnDraw(HDC hDC) override;

  void OnFileOpenPicture();
  void OnFileReload();
  void OnUpdateFileBrowse(CCmdUI* pCmdUI);

  // The running demo effect, owned; null when there is none.
  CEffect* m_pEffect = nullptr;
  BOOL m_bEffectRunning = FALSE;

 protected:
  BOOL OnEraseBkgnd(HDC hDC);

  BEGIN_MSG_MAP()
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
  END_MSG_MAP(CView)

  BEGIN_COMMAND_MAP()
    ON_COMMAND(ID_FILE_OPEN_PICTURE, OnFileOpenPicture)
    ON_COMMAND(ID_FILE_RELOAD, OnFileReload)
    ON_UPDATE_COMMAND_UI(ID_FILE_RELOAD, OnUpdateFileBrowse)
    ON_UPDATE_COMMAND_UI(ID_FILE_PREVIOUS, OnUpdateFileBrowse)
    ON_UPDATE_COMMAND_UI(ID_FILE_NEXT, OnUpdateFileBrowse)
  END_COMMAND_MAP(CView)
};
