// CTunnelEffect: the picture wrapped round the inside of a turning tunnel seen end-on.
//
// A pixel's distance from the centre gives the texel column (depth) and its
// brightness, its angle gives the texel row, which moves by one per frame. Results
// below 0 are stored as 0 (a byte wrap would show bright specks in the dark outer ring).
//
// Everything but the texel row is fixed for the life of the effect. The set-up keeps it
// in four bytes per pixel of one quadrant (|dx|, |dy|), shared by the up to four pixels
// that mirror it about the centre: the depth u, and the two angle terms from which the
// four mirrored pixels' terms follow (see Entry). The angle terms are found without
// atan2, by comparing the pixel's direction with the directions where a term changes;
// a pixel within a hair (kMargin) of such a direction, where rounding could decide,
// gets its four terms from atan2 itself, as the plain arithmetic does.
//
// A pixel's colour depends only on its depth and angle term, and most pixels share
// theirs with many others (far from the centre the depth changes slowly). A frame
// first colours every pair of a small depth and a term (the palette, at most an eighth
// of the picture), then draws each row above the centre and its mirror below in one
// pass over the quadrant row: one lookup per pixel. The few other pixels (near the
// centre, white, or near a change of term) are computed one by one; the results are
// the same as the double arithmetic's.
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
  // One pixel (q, dy) of the quadrant, q = |dx|, with angle theta = atan2 (dy, q) in
  // 0..pi/2. The angle term of the pixel at (dx, dy) is trunc (atan2 (dy, dx) x -40):
  //   (+q, +dy): -turn   (+q, -dy): turn   (-q, +dy): -backTurn   (-q, -dy): backTurn
  // with turn = floor (40 theta) and backTurn = floor (40 (pi - theta)).
  struct Entry {
    std::uint16_t depth;    // u; kWhite for pixels that are white; kExact flag
    std::uint8_t turn;      // 0..62
    std::uint8_t backTurn;  // 62..125, stored less 62
  };
  static constexpr std::uint16_t kExact = 0x8000;
  static constexpr std::uint16_t kWhite = 0x7FFF;
  // The four terms of a pixel near a direction where the term changes, in the order
  // (+q, +dy), (+q, -dy), (-q, +dy), (-q, -dy), computed with atan2.
  struct ExactTerms {
    std::uint32_t index;  // of the entry in the quadrant
    std::int8_t term[4];
  };

  bool Prepare() override;
  void BuildQuadrantRow(int dy);
  // rowOfTerm[a]: this frame's texture row of angle term a (-125..125), in bytes.
  // Fills the palette for this frame.
  void BuildPalette(const std::size_t* rowOfTerm);
  // Rows cy - dy (kUp) and cy + dy (kDown), from quadrant row dy.
  template <bool kUp, bool kDown>
  void RenderRows(int dy, const std::size_t* rowOfTerm) const;
  // The colour (blue, green, red from the low byte) of a texel at a depth (not white).
  std::uint32_t Colour(int depth, int term, const std::size_t* rowOfTerm) const;
  // The colour of a pixel the palette does not hold: white, near a change of its
  // angle term (entry `index`, corner as in ExactTerms), or deep; `term` as the
  // entry gives it.
  std::uint32_t SpecialColour(std::uint16_t depth, std::uint32_t index, int corner, int term,
                              const std::size_t* rowOfTerm) const;

  int m_nQuadrantWidth = 0;
  std::unique_ptr<Entry[]> m_pQuadrant;  // rows |dy| = 0.. of m_nQuadrantWidth entries
  std::vector<ExactTerms> m_exact;       // by index
  // This frame's colours of the m_nPaletteDepths depths from m_nPaletteFirst (the
  // least in the picture) on: depth u, angle term a at ((u - first) << 8) + 128 + a.
  // Most pixels have small depths: below 256 beyond a distance of 62.5 from the centre.
  int m_nPaletteFirst = 0;
  int m_nPaletteDepths = 0;
  std::unique_ptr<std::uint32_t[]> m_pPalette;
};
