// CMLView: the client area of the main frame. Draws what the document's CShownPicture
// returns: the picture one to one at its top-left until the user zooms (or scaled down
// to fit the monitor's work area, with the FitLarge setting), fits the frame around
// the picture and writes the caption and the size text after every change of picture
// (FitToPicture), handles Open and Reload, the zoom, pan and full screen commands, the
// mouse wheel, and stops a running demo effect before anything changes the picture
// (StopEffect).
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
  // Zoom in and out around the centre of the client, 100 % around the centre of what
  // is shown, the whole picture fitted; full screen on and off (Esc only leaves it);
  // KeepZoom on and off.
  void OnViewZoomIn();
  void OnViewZoomOut();
  void OnViewActual();
  void OnViewFit();
  void OnViewFullScreen();
  void OnViewLeaveFullScreen();
  void OnViewKeepZoom();
  void OnUpdateViewZoom(CCmdUI* pCmdUI);
  void OnUpdateViewFullScreen(CCmdUI* pCmdUI);
  void OnUpdateViewKeepZoom(CCmdUI* pCmdUI);
  bool IsFullScreen() const { return m_bFullScreen; }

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
  // The arrow keys pan by an eighth of the client.
  LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
  // The wheel steps through the folder (down: next, up: previous); with Ctrl it zooms
  // around the cursor.
  LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
  // Dragging with the left button pans.
  LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
  LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);
  // Full screen hides the cursor after two still seconds.
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);

  // Draws what is shown into the part `paint` of the client.
  void DrawShown(HDC hDC, const RECT& paint);
  // After a zoom or pan: the frame refitted around the zoomed picture (in a window),
  // the size pane, and the new pixels.
  void ShownChanged(bool refit);
  // The box a picture is fitted into in a window: the client the monitor's work area
  // leaves beside the frame's edges, menu and status bar. False when no monitor answers.
  bool WorkAreaBox(RECT* work, int extraWidth, int extraHeight);
  void UpdateSizePane();
  // The frame's least width: 320 pixels at 96 DPI, scaled to the monitor's DPI.
  int MinimumFrameWidth(HWND hMain);

  bool m_bFullScreen = false;
  WINDOWPLACEMENT m_savedPlacement{};
  LONG_PTR m_savedStyle = 0;
  LONG_PTR m_savedViewStyle = 0;
  LONG_PTR m_savedViewExStyle = 0;
  HMENU m_hSavedMenu = nullptr;
  class CStatusBar* m_pSavedStatusBar = nullptr;
  int m_savedBoxWidth = 0;
  int m_savedBoxHeight = 0;
  bool m_bDragging = false;
  POINT m_dragFrom{};
  int m_nWheel = 0;  // wheel turns not yet a step
  bool m_bCursorHidden = false;
  POINT m_lastCursor{-1, -1};

  BEGIN_MSG_MAP()
    MSG_WM_ERASEBKGND(OnEraseBkgnd)
    MSG_WM_KEYUP(OnKeyUp)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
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
    ON_COMMAND(ID_VIEW_ZOOM_IN, OnViewZoomIn)
    ON_COMMAND(ID_VIEW_ZOOM_OUT, OnViewZoomOut)
    ON_COMMAND(ID_VIEW_ACTUAL_SIZE, OnViewActual)
    ON_COMMAND(ID_VIEW_FIT, OnViewFit)
    ON_COMMAND(ID_VIEW_FULL_SCREEN, OnViewFullScreen)
    ON_COMMAND(ID_VIEW_LEAVE_FULL_SCREEN, OnViewLeaveFullScreen)
    ON_COMMAND(ID_VIEW_KEEP_ZOOM, OnViewKeepZoom)
    ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_IN, OnUpdateViewZoom)
    ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM_OUT, OnUpdateViewZoom)
    ON_UPDATE_COMMAND_UI(ID_VIEW_ACTUAL_SIZE, OnUpdateViewZoom)
    ON_UPDATE_COMMAND_UI(ID_VIEW_FIT, OnUpdateViewZoom)
    ON_UPDATE_COMMAND_UI(ID_VIEW_FULL_SCREEN, OnUpdateViewFullScreen)
    ON_UPDATE_COMMAND_UI(ID_VIEW_KEEP_ZOOM, OnUpdateViewKeepZoom)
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
