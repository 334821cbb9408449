// CRippleEffect: circular waves running outward from the centre of the picture.
//
// Each frame samples the picture as it was when the effect was made, every pixel at
// a point pushed along the line from the centre by a sine wave of its distance; the
// wave advances one pixel per frame.
//
// Everything that does not change between frames is computed once: each pixel's
// direction (cosine and sine of its angle) and the index of its distance among the
// picture's distinct distances, for the rows below the centre only when the rows above
// mirror them exactly; a frame evaluates the wave once per distinct distance.
// The arithmetic is the same double arithmetic per pixel, so the frames are the same.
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
  // Cosine and sine of each pixel's angle, pairs per pixel, for the stored rows.
  std::vector<double> m_directions;
  // Per picture row: where its stored row starts in m_directions, and -1.0 for a row
  // that uses the row mirrored below the centre.
  struct StoredRow {
    std::size_t first;
    double sineSign;
  };
  std::vector<StoredRow> m_rows;
  // The index of the distance of (|dx|, |dy|) among the distinct distances.
  std::vector<std::uint32_t> m_quadrantIndex;
  int m_nQuadrantWidth = 0;
  // The distinct distances; this frame's wave amplitude at each, and at each (|dx|, |dy|).
  std::vector<double> m_distances;
  std::vector<double> m_wave;
  std::vector<double> m_quadrantWave;
};
