// CTunnelEffect: the picture wrapped round the inside of a turning tunnel seen end-on.
//
// A pixel's distance from the centre gives the texel column (depth) and its
// brightness, its angle gives the texel row, which moves by one per frame. Results
// below 0 are stored as 0 (a byte wrap would show bright specks in the dark outer ring).
//
// Everything but the texel row is fixed for the life of the effect and computed once:
// per pixel the texel column, the angle term and which brightness table applies; per
// distinct brightness a table of the 256 channel values. A frame then costs a few
// lookups per pixel with the same results as the double arithmetic. The pixels are
// visited by angle term, since all pixels of one term read one row of the texture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect.h"

class CTunnelEffect : public CEffect {
 public:
  CTunnelEffect(HWND hWnd, CDibImage* pImage);
  int Step() override;

  std::unique_ptr<BYTE[]> m_pSource;
  int m_nFrame;

  // A channel c of a texel at brightness factor f, as the effect stores it.
  static BYTE Shade(int c, double f);

 private:
  static constexpr int kAngleTerms = 251;  // angle terms -125..125

  // A pixel of the picture buffer and what it shows, the pixels grouped by angle
  // term (m_groupStart[a] to m_groupStart[a + 1] - 1 for term a - 125), so that each
  // group reads a single row of the texture.
  struct Pixel {
    std::uint32_t output;  // byte offset in the buffer's pixels
    std::uint32_t column;  // texel column x 3
    std::uint32_t shade;   // offset of its brightness table in m_tables
  };
  std::vector<Pixel> m_pixels;
  std::vector<std::size_t> m_groupStart;
  std::vector<BYTE> m_tables;  // 256 entries per brightness table
};
