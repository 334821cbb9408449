// CLifeGameEffect: a continuous game of life played on the colour channels.
//
// Every channel byte of every inner pixel is a cell that grows or fades each frame
// by a weighted sum of its 3 x 3 neighbourhood in the same channel. The sweep is in
// place, row by row from the top, left to right: a cell sees this frame's values on
// its left and in the row above, last frame's elsewhere. The border keeps the
// picture's values. The state is the cells themselves; they are the picture buffer's
// own pixels, swept in place (a copy of them would be written back whole after every
// sweep, and cost a picture's memory and its copying before the first frame).
//
// The sweep is a serial chain along each row, but a cell only needs the row above
// to be two cells ahead of it; so a band of rows is swept as a wavefront, each row two
// cells behind the one above. The cells are visited in another order, each with the
// same inputs, so the frames are the same as a plain sweep's.
#pragma once

#include <cstddef>

#include "effects/effect.h"

class CLifeGameEffect : public CEffect {
 public:
  CLifeGameEffect(HWND hWnd, CDibImage* pImage);
  int Step() override;

  // The weighted sum over the 3 x 3 neighbourhood of the channel byte at p, a pixel
  // of the picture buffer's inner rows.
  double NeighbourSum(const BYTE* p) const;
  // The new value of the channel byte at p, 0..255.
  int NextValue(const BYTE* p) const;

 private:
  // Bytes from a row of the picture buffer to the row below it.
  std::ptrdiff_t RowStep() const { return m_pImage->GetPixelAddress(0, 1) - m_pImage->GetPixelAddress(0, 0); }
  void SweepBand(int firstRow, int rows);
};
