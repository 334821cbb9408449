// CEffectOwner: owns a window's current effect and numbers its runs.
//
// It is the one place that destroys an effect, and it stops the effect's worker
// first, so no effect has to remember to stop itself in its destructor.
//
// Every effect it is given starts a new run with a run number of its own (never 0),
// which the effect's workers put into WM_EFFECT_FRAME's lParam. A frame message
// belongs to the current run only when its wParam is the current effect and its
// lParam the current run number: a message of a stopped or replaced effect is told
// apart whatever the thread timing, also when it was posted after the effect was
// stopped and the next effect has been given the same address.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect.h"

class CEffectOwner {
 public:
  CEffectOwner() = default;
  // Stops and destroys the current effect.
  ~CEffectOwner();
  CEffectOwner(const CEffectOwner&) = delete;
  CEffectOwner& operator=(const CEffectOwner&) = delete;

  // Stops and destroys the current effect, if any; then `effect` (may be null)
  // becomes the current one, with a new run number. Starts nothing.
  void Reset(std::unique_ptr<CEffect> effect = nullptr);
  // Starts the next frame of the current effect; nothing without one.
  void StartFrame();
  // Whether a WM_EFFECT_FRAME with these parameters is a frame of the current run.
  bool IsCurrentFrame(WPARAM wParam, LPARAM lParam) const;

  CEffect* Get() const { return m_pEffect.get(); }
  // True from a Reset with an effect until the next Reset: the effect runs (or
  // prepares its first frame), whether or not a frame is in progress right now.
  bool HasEffect() const { return m_pEffect != nullptr; }
  // The current run's number: what its frame messages carry in lParam.
  std::uint32_t Run() const { return m_nRun; }

 private:
  std::unique_ptr<CEffect> m_pEffect;
  std::uint32_t m_nRun = 0;
};
