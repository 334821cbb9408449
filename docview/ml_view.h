// CMLView: the client area of the main frame. Draws the document's picture one to one
// at its top-left (or scaled down to fit the monitor's work area, with the FitLarge
// setting), fits the frame around the picture and writes the caption and the
// size text after every change of picture (FitToPicture), handles Open and Reload,
// and stops a running demo effect before anything changes the picture (StopEffect).
#pragma once

#include <string>

#include "effects/effect.h"
#include "effects/effect_owner.h"
#include "framework/ids.h"
#include "framework/view.h"
#include "docview/commands.h"

class CMLDoc;

// What the view asks of the program around it: the plug-in directory dialog, shown
// with `dir`; true, with `dir` the new directory, when the user chose OK.
class CMLViewHost {
 public:
  virtual bool EditPluginDirectory(std::string& dir) = 0;

 protected:
  ~CMLViewHost() = default;
};

class CMLView : public CView {
 public:
  explicit CMLView(CMLViewHost& host) : m_host(host) {}
  ~CMLView() override;

  CMLDoc* GetDocument() const;

  void FitToPicture();
  void StopEffect();

  void OnInitialUpdate() override;
  void OnDocumentChanging() override { StopEffect(); }
  // The document has a new picture: fit the frame around it.
  void OnUpdate() override { FitToPicture(); }
  void OnDraw(HDC hDC) override;

  void OnFileOpenPicture();
  void OnFileReload();
  void OnFilePrevious();
  void OnFileNext();
  void OnUpdateFileBrowse(CCmdUI* pCmdUI);
  void OnEditCopy();
  void OnToolsSettings();
  // The 表示 menu: each item turns its setting on or off and applies it at once.
  void OnViewFitLarge();
  void OnViewAutoRotate();
  void OnUpdateViewFitLarge(CCmdUI* pCmdUI);
  void OnUpdateViewAutoRotate(CCmdUI* pCmdUI);

  // The DEMO menu: each effect command stops the running effect and starts its own
  // on the picture (on a fresh canvas of the view's size when there is no picture).
  void OnDemoFire();
  void OnDemoRipple();
  void OnDemoTunnel();
  void OnDemoLifeGame();
  void OnDemoStop();
  void OnUpdateDemo(CCmdUI* pCmdUI);
  void OnUpdateDemoStop(CCmdUI* pCmdUI);
  // A finished frame: draw it, show the rate every ten frames, start the next.
  LRESULT OnEffectFrame(WPARAM wParam, LPARAM lParam);
  void OnEditPaste();
  void OnUpdateEditCopy(CCmdUI* pCmdUI);
  void OnUpdateEditPaste(CCmdUI* pCmdUI);

  // The running demo effect and its run; an effect runs exactly while the owner has
  // one (m_effect.HasEffect()).
  CEffectOwner m_effect;
  CFrameTimer m_frameTimer;
  int m_nFrameCount = 0;

 protected:
  CMLViewHost& m_host;

  BOOL OnEraseBkgnd(HDC hDC);
  // Stops any effect and starts a new Effect on the document's picture.
  template <class Effect>
  void StartDemo();
  // Any key release stops the effect; Space steps to the next file, Backspace back.
  void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);

  BEGIN_MSG_MAP()
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    MSG_WM_KEYUP(OnKeyUp)
    MESSAGE_HANDLER(WM_EFFECT_FRAME, OnEffectFrame)
  END_MSG_MAP(CView)

  BEGIN_COMMAND_MAP()
    ON_COMMAND(ID_FILE_OPEN_PICTURE, OnFileOpenPicture)
    ON_COMMAND(ID_FILE_RELOAD, OnFileReload)
    ON_COMMAND(ID_FILE_PREVIOUS, OnFilePrevious)
    ON_COMMAND(ID_FILE_NEXT, OnFileNext)
    ON_UPDATE_COMMAND_UI(ID_FILE_RELOAD, OnUpdateFileBrowse)
    ON_UPDATE_COMMAND_UI(ID_FILE_PREVIOUS, OnUpdateFileBrowse)
    ON_UPDATE_COMMAND_UI(ID_FILE_NEXT, OnUpdateFileBrowse)
    ON_COMMAND(ID_EDIT_COPY, OnEditCopy)
    ON_COMMAND(ID_TOOLS_SETTINGS, OnToolsSettings)
    ON_COMMAND(ID_VIEW_FIT_LARGE, OnViewFitLarge)
    ON_COMMAND(ID_VIEW_AUTO_ROTATE, OnViewAutoRotate)
    ON_UPDATE_COMMAND_UI(ID_VIEW_FIT_LARGE, OnUpdateViewFitLarge)
    ON_UPDATE_COMMAND_UI(ID_VIEW_AUTO_ROTATE, OnUpdateViewAutoRotate)
    ON_COMMAND(ID_DEMO_FIRE, OnDemoFire)
    ON_COMMAND(ID_DEMO_RIPPLE, OnDemoRipple)
    ON_COMMAND(ID_DEMO_TUNNEL, OnDemoTunnel)
    ON_COMMAND(ID_DEMO_LIFEGAME, OnDemoLifeGame)
    ON_COMMAND(ID_DEMO_STOP, OnDemoStop)
    ON_UPDATE_COMMAND_UI(ID_DEMO_FIRE, OnUpdateDemo)
    ON_UPDATE_COMMAND_UI(ID_DEMO_RIPPLE, OnUpdateDemo)
    ON_UPDATE_COMMAND_UI(ID_DEMO_TUNNEL, OnUpdateDemo)
    ON_UPDATE_COMMAND_UI(ID_DEMO_LIFEGAME, OnUpdateDemo)
    ON_UPDATE_COMMAND_UI(ID_DEMO_STOP, OnUpdateDemoStop)
    ON_COMMAND(ID_EDIT_PASTE, OnEditPaste)
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, OnUpdateEditCopy)
    ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, OnUpdateEditPaste)
  END_COMMAND_MAP(CView)
};
