// CRippleEffect: circular waves running outward from the centre of the picture.
//
// Each frame samples the picture as it was when the effect was made, every pixel at
// a point pushed along the line from the centre by a sine wave of its distance; the
// wave advances one pixel per frame.
//
// Everything that does not change between frames is computed once: each pixel's
// direction (cosine and sine of its angle) and the index of its distance among the
// picture's distinct distances; a frame evaluates the wave once per distinct distance.
// The arithmetic is the same double arithmetic per pixel, so the frames are the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect.h"

class CRippleEffect : public CEffect {
 public:
  CRippleEffect(HWND hWnd, CDibImage* pImage);
  ~CRippleEffect() override;
  int Step() override;

  std::unique_ptr<BYTE[]> m_pSource;
  int m_nPhase;

 private:
  struct Direction {
    double cosine;
    double sine;
  };
  // Per pixel, rows from the top: its direction and its distance's index.
  std::vector<Direction> m_directions;
  std::vector<std::uint32_t> m_distanceIndex;
  // The distinct distances, and this frame's wave amplitude at each.
  std::vector<double> m_distances;
  std::vector<double> m_wave;
};
