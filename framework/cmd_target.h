// Commands and their update handlers.
//
// Every class that handles commands declares a command map, a table of rows that
// falls through to its base class's map:
//
//   BEGIN_COMMAND_MAP()
//     ON_COMMAND(ID_FILE_RELOAD, OnFileReload)
//     ON_UPDATE_COMMAND_UI(ID_FILE_RELOAD, OnUpdateFileBrowse)
//   END_COMMAND_MAP(CView)
//
// The frame routes a command to the view, the document, itself and the application
// in turn (CFrameWnd::RouteCommand); the first target with a row for it answers.
#pragma once

#include <windows.h>

// The state of one command as its update handler sets it.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  void Enable(BOOL bOn = TRUE) { m_bEnabled = bOn; }
  // A check mark beside the menu item: 1 shown, 0 not; an item whose handler never
  // sets it keeps the mark it has.
  void SetCheck(int nCheck = 1) { m_nCheck = nCheck ? 1 : 0; }

  UINT m_nID;
  BOOL m_bEnabled = TRUE;
  int m_nCheck = -1;
};

// What a command map is asked: run the handler, run the update handler, or only
// whether a handler exists (an item without update handler is enabled exactly when
// some target handles the command).
enum class CmdKind { kExecute, kUpdate, kProbe };

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // TRUE when this target has a row of the asked kind for nID (and ran it).
  virtual BOOL OnCmdMsg(UINT nID, CmdKind kind, CCmdUI* pCmdUI) {
    (void)nID;
    (void)kind;
    (void)pCmdUI;
    return FALSE;
  }
};

#define BEGIN_COMMAND_MAP()                                                  \
 public:                                                                     \
  BOOL OnCmdMsg(UINT nID, CmdKind kind, CCmdUI* pCmdUI) override {           \
    (void)pCmdUI;

#define ON_COMMAND(id, handler)                                              \
  if (nID == static_cast<UINT>(id) && kind != CmdKind::kUpdate) {            \
    if (kind == CmdKind::kExecute) handler();                                \
    return TRUE;                                                             \
  }

#define ON_UPDATE_COMMAND_UI(id, handler)                                    \
  if (nID == static_cast<UINT>(id) && kind == CmdKind::kUpdate) {            \
    handler(pCmdUI);                                                         \
    return TRUE;                                                             \
  }

#define END_COMMAND_MAP(Base)                                                \
  return Base::OnCmdMsg(nID, kind, pCmdUI);                                  \
  }
