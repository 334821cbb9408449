// CFireEffect: flames rising from near the bottom edge, laid over the picture as it
// was when the effect was made.
//
// A heat field of one byte per pixel gets two rows of noise near the bottom every
// frame, moves up one row and is smoothed; each pixel is the source pixel plus a
// colour looked up from its heat, saturated at 255. The noise comes from the
// Microsoft C runtime's rand() generator, implemented here, seeded with m_nSeed at
// the start of every frame, so every platform draws the same frames.
//
// Memory: the source copy (3 bytes a pixel) and the heat field (1 byte a pixel); the
// field is scrolled, smoothed and coloured in one pass, in place, row by row.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect.h"

class CFireEffect : public CEffect {
 public:
  CFireEffect(HWND hWnd, CDibImage* pImage);
  int Step() override;

  // The Microsoft C runtime's rand() on the generator state `state` (what srand
  // sets): state x 214013 + 2531011, then bits 16 to 30 of the new state.
  static int NextRandom(std::uint32_t& state);
  // Fills 256 entries of `table` piecewise linearly through `count` control points.
  static void BuildPalette(BYTE* table, const int* values, int count, const int* points);

  std::unique_ptr<BYTE[]> m_pSource;
  // The heat field, rows from the top; after a frame it holds that frame's heat.
  // Tests may set it between frames.
  std::unique_ptr<BYTE[]> m_pHeat;
  BYTE m_redTable[256];
  BYTE m_greenTable[256];
  BYTE m_blueTable[256];

 private:
  // Draws this frame's noise rows (rows h - 4 and h - 3 of the scrolled field, those
  // inside the field) into m_pNoise.
  void InjectHeat(std::uint32_t seed);
  bool Prepare() override;
  // Scrolls, smooths and colours in one pass over m_pHeat, in place, writing the
  // picture buffer.
  void AdvanceAndRender();
  // Row k of the field as scrolled up by one row with the noise rows in place.
  const BYTE* ScrolledRow(int k) const;
  bool ScrolledRowHot(int k) const;
  void RenderRow(int y, const BYTE* heat);

  std::unique_ptr<BYTE[]> m_pNoise;
  // Per row of the present field: whether it holds any heat. Cold rows are skipped.
  std::unique_ptr<bool[]> m_pHeatRowHot;
  bool m_noiseRowHot[2];
  std::unique_ptr<std::uint16_t[]> m_pColumnSums;
  // Blue, green and red added for each heat, as the low three bytes of a word, and
  // one row of them spelled out for the saturating addition.
  std::uint32_t m_colours[256];
  std::unique_ptr<BYTE[]> m_pAddRow;
};
