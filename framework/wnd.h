// CWnd: a C++ object bound to one window, with a message map.
//
// Derived classes declare the messages they handle as rows that fall through to the
// base class's map; a message nobody handles goes to the default window procedure:
//
//   BEGIN_MSG_MAP()
//     MESSAGE_HANDLER(WM_EFFECT_FRAME, OnEffectFrame)   // LRESULT fn(WPARAM, LPARAM)
//     MSG_WM_KEYUP(OnKeyUp)                             // void fn(UINT, UINT, UINT)
//   END_MSG_MAP(CView)
#pragma once

#include <windows.h>

#include "framework/cmd_target.h"

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  // The message map; TRUE when a row handled the message (lResult is its result).
  virtual BOOL ProcessWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // What the window does with a message its map leaves alone.
  virtual LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  // Set once a window was created for an object made with new (frames and views): the
  // object then lives exactly as long as its window.
  BOOL m_bAutoDelete = FALSE;

 protected:
  // Creates the window of a class registered with WindowProc; the object is bound to
  // it from WM_NCCREATE on.
  BOOL CreateEx(const CREATESTRUCTW& cs);
  // Registers (once) a window class whose procedure is WindowProc.
  static LPCWSTR RegisterWndClass(LPCWSTR name, UINT style, HBRUSH background, HICON icon);
  // Called after the window's last message: deletes the object when m_bAutoDelete.
  virtual void PostNcDestroy();

  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

#define BEGIN_MSG_MAP()                                                                   \
 public:                                                                                  \
  BOOL ProcessWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult)    \
      override {                                                                          \
    (void)wParam;                                                                         \
    (void)lParam;

#define MESSAGE_HANDLER(msg, handler)                                                     \
  if (uMsg == static_cast<UINT>(msg)) {                                                   \
    lResult = handler(wParam, lParam);                                                    \
    return TRUE;                                                                          \
  }

// A control's notification (WM_COMMAND with the control's id and the code).
#define COMMAND_HANDLER(id, code, handler)                                                \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code)) {        \
    handler();                                                                            \
    lResult = 0;                                                                          \
    return TRUE;                                                                          \
  }

// int OnCreate(LPCREATESTRUCTW)
#define MSG_WM_CREATE(handler)                                                            \
  if (uMsg == WM_CREATE) {                                                                \
    lResult = handler(reinterpret_cast<LPCREATESTRUCTW>(lParam));                         \
    return TRUE;                                                                          \
  }

// void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags)
#define MSG_WM_KEYUP(handler)                                                             \
  if (uMsg == WM_KEYUP) {                                                                 \
    handler(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));                   \
    lResult = 0;                                                                          \
    return TRUE;                                                                          \
  }

// BOOL OnEraseBkgnd(HDC)
#define MSG_WM_ERASEBKGND(handler)                                                        \
  if (uMsg == WM_ERASEBKGND) {                                                            \
    lResult = handler(reinterpret_cast<HDC>(wParam));                                     \
    return TRUE;                                                                          \
  }

// void OnPaint()
#define MSG_WM_PAINT(handler)                                                             \
  if (uMsg == WM_PAINT) {                                                                 \
    handler();                                                                            \
    lResult = 0;                                                                          \
    return TRUE;                                                                          \
  }

#define END_MSG_MAP(Base)                                                                 \
  return Base::ProcessWindowMessage(uMsg, wParam, lParam, lResult);                       \
  }
