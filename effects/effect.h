// The effect framework: CEffect, the base of the demo effects, with its per-frame
// worker thread; CFrameTimer, the frame-rate clock; and WM_EFFECT_FRAME, the message
// a worker posts when its frame is complete.
//
// An effect is made from a window and the document's picture buffer, and from then on
// writes one complete frame into the buffer per Start: Start makes a worker thread that
// runs Step once and posts WM_EFFECT_FRAME (wParam the effect, lParam its run number
// m_nRun) to the window. Only one frame of an effect is ever in flight: Start waits for
// a frame still in progress first.
//
// Making an effect only takes the picture's size and allocates (without filling) what
// the effect keeps. The set-up (copying the picture, building tables) is done by the
// first worker before its frame, so the window's thread never spends the time; Stop
// interrupts a set-up in progress, and the next Start does it again from the start.
//
// Guarantees between the window's thread and a worker:
// - IsRunning is true from the moment Start makes the thread until the worker has
//   finished Step and taken what it needs to post; after that the worker touches
//   nothing of the effect, so Stop followed by delete is always safe. The message
//   itself may still arrive after that: a window tells such a late message by its run
//   number (see CEffectOwner, which also is the one place that stops and destroys a
//   running effect).
// - The worker holds the picture buffer's frame guard for the whole of Step; readers of
//   the buffer hold a CDibImage::FrameAccess (see there).
// - Nothing may redefine, refill or free the picture buffer while an effect exists.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/dib_image.h"
#include "platform/types.h"

#define WM_EFFECT_FRAME (WM_USER + 5)

// Seconds between two readings of the high-resolution counter, as a double.
class CFrameTimer {
 public:
  CFrameTimer();
  void Restart();
  double GetElapsed() const;

  double m_dStart;
  double m_dFrequency;
};

class CEffect {
 public:
  // Takes the buffer's size now; the calendar time becomes the seed. Starts nothing.
  CEffect(HWND hWnd, CDibImage* pImage);
  // No worker may be running: whoever destroys a started effect stops it first.
  virtual ~CEffect();
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;

  // Computes the next frame (after the set-up, the first time) on a new worker thread
  // and returns at once. Does nothing unless the buffer is 24-bit.
  virtual void Start();
  // Returns when no frame of this effect is in progress, interrupting a set-up; always
  // sleeps at least 50 ms.
  virtual void Stop();
  // One frame into the picture buffer; non-zero asks for it to be shown. Called on a
  // worker thread (or directly, with no worker running, by tests and tools; a first
  // Step then does the set-up itself).
  virtual int Step();
  virtual BOOL IsRunning();

  // Does the set-up unless it was done. FALSE when Stop interrupted it.
  BOOL SetUp();
  BOOL IsSetUp() const { return m_bSetUp; }
  // True from the start of Stop until it returns: a set-up in progress gives up.
  BOOL IsStopping() const { return m_bStopping.load(); }

  // The routine of every worker thread; pParam is the effect. Returns 0.
  static UINT EffectThreadProc(void* pParam);

  CDibImage* m_pImage;
  int m_nWidth;
  int m_nHeight;
  // Wraps as an unsigned 32-bit value; tests and tools may set it before the first frame.
  std::uint32_t m_nSeed;
  HWND m_hWnd;
  // The number of the run this effect belongs to, posted as WM_EFFECT_FRAME's lParam;
  // 0 unless an owner numbers its runs.
  std::uint32_t m_nRun = 0;

  // Test hook: when set, every worker calls it after lowering its running flag and
  // before posting, so that a test can hold a frame message back past Stop. Null in
  // the program.
  static std::atomic<void (*)()> s_pBeforePost;
  // Test hook: when set, a set-up calls it each time it looks whether to give up
  // (SetUpInterrupted), on the thread doing the set-up. Null in the program.
  static std::atomic<void (*)(const CEffect&)> s_pDuringSetUp;

 protected:
  // The effect's own set-up, run once before the first frame, on the worker: fills
  // what the constructor allocated from the picture. Returns false as soon as
  // SetUpInterrupted says so; it is then run again from the start later.
  virtual bool Prepare() { return true; }
  // Whether a set-up in progress should give up now (Stop was called). Cheap enough to
  // ask every few rows.
  bool SetUpInterrupted() const;
  // Copies the picture into `dest` in the effects' layout: rows from the top, blue,
  // green, red, no gaps (m_nWidth x m_nHeight x 3 bytes). Leaves `dest` as it is unless
  // the buffer holds a 24-bit picture of the size the effect was made with. False when
  // the set-up was interrupted part-way.
  bool CopyPicture(BYTE* dest) const;
  // True when the buffer holds a 24-bit picture of the effect's size, so that a frame
  // can be written into it.
  bool CanWrite() const;
  // The buffer's row y (from the top).
  BYTE* Row(int y) const { return m_pImage->GetPixelAddress(0, y); }

 private:
  std::atomic<BOOL> m_bRunning;
  std::atomic<BOOL> m_bStopping{FALSE};
  // Written by the set-up only, which runs on one thread at a time.
  BOOL m_bSetUp = FALSE;
};
