#include "effects/effect_owner.h"

#include <utility>

CEffectOwner::~CEffectOwner() { Reset(); }

void CEffectOwner::Reset(std::unique_ptr<CEffect> effect) {
  if (m_pEffect) {
    // The worker must be done with the effect before it is destroyed. A worker that
    // has lowered its flag may still post, but only its run number, which is about
    // to be retired.
    m_pEffect->Stop();
    m_pEffect.reset();
  }
  m_pEffect = std::move(effect);
  // A new number for every run; 0 stays the number of effects that no owner runs.
  if (++m_nRun == 0) m_nRun = 1;
  if (m_pEffect) m_pEffect->m_nRun = m_nRun;
}

void CEffectOwner::StartFrame() {
  if (m_pEffect) m_pEffect->Start();
}

bool CEffectOwner::IsCurrentFrame(WPARAM wParam, LPARAM lParam) const {
  return m_pEffect && wParam == reinterpret_cast<WPARAM>(m_pEffect.get()) &&
         lParam == static_cast<LPARAM>(m_nRun);
}
