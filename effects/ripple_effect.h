// CRippleEffect: circular waves running outward from the centre of the picture.
//
// Each frame samples the picture as it was when the effect was made, every pixel at
// a point pushed along the line from the centre by a sine wave of its distance; the
// wave advances one pixel per frame.
//
// The effect keeps nothing but the source copy. A frame computes the shift of each
// pixel of one quadrant (|dx|, |dy|) once and uses it for the up to four pixels that
// mirror it about the centre. The shift is trunc (a cos θ), trunc (a sin θ) with the
// wave a = sin ((r - phase) × 5/9) × 4 and θ the pixel's angle; it is computed with a
// fast sine polynomial and cos θ = dx / r, sin θ = dy / r, whose error (below 1e-9,
// see the .cpp) is far smaller than kMargin. Where a product lies within kMargin of a
// non-zero integer, the only place where such an error could change the truncation,
// the pixel is computed exactly as the plain double arithmetic does (std::sin, atan2,
// cos), so the frames are the same bit for bit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect.h"

class CRippleEffect : public CEffect {
 public:
  CRippleEffect(HWND hWnd, CDibImage* pImage);
  int Step() override;

  std::unique_ptr<BYTE[]> m_pSource;
  int m_nPhase;

 private:
  bool Prepare() override;
  // This frame's shifts of the quadrant row |dy| = dy, for |dx| = 0 .. m_nQuadrantWidth - 1.
  void ComputeShifts(int dy, int phase);
  // Writes picture row y from the shifts of its quadrant row.
  void RenderRow(int y, int phase);

  int m_nQuadrantWidth = 0;
  // Per |dx| of the quadrant row: where the shifted pixel lies relative to the pixel,
  // in bytes of the source, for the right-hand (+dx, +dy) and the left-hand (-dx, +dy)
  // pixel (above the centre the two swap and turn their sign); 0 for the pixels that
  // need the exact arithmetic, which m_pExact marks and m_exact lists.
  std::unique_ptr<std::int32_t[]> m_pRightOffset;
  std::unique_ptr<std::int32_t[]> m_pLeftOffset;
  std::unique_ptr<bool[]> m_pExact;
  std::vector<int> m_exact;
};
