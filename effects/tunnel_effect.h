// CTunnelEffect: the picture wrapped round the inside of a turning tunnel seen end-on.
//
// A pixel's distance from the centre gives the texel column (depth) and its
// brightness, its angle gives the texel row, which moves by one per frame. Results
// below 0 are stored as 0 (a byte wrap would show bright specks in the dark outer ring).
//
// Everything but the texel row is fixed for the life of the effect and computed once:
// per pixel the texel column, the angle term and which brightness table applies; per
// distinct brightness a table of the 256 channel values. A frame then costs a few
// lookups per pixel with the same results as the double arithmetic.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effect.h"

class CTunnelEffect : public CEffect {
 public:
  CTunnelEffect(HWND hWnd, CDibImage* pImage);
  ~CTunnelEffect() override;
  int Step() override;

  std::unique_ptr<BYTE[]> m_pSource;
  int m_nFrame;

  // A channel c of a texel at brightness factor f, as the effect stores it.
  static BYTE Shade(int c, double f);

 private:
  static constexpr int kAngleTerms = 251;  // angle terms -125..125

  struct Texel {
    std::uint32_t columnOffset;  // (u mod w) x 3
    std::uint16_t table;         // brightness table
    std::uint8_t angle;          // angle term + 125
  };
  std::vector<Texel> m_texels;
  std::vector<BYTE> m_tables;  // 256 entries per brightness table
  std::vector<std::size_t> m_rowOffsets;  // this frame's texel row offset per angle term
};
