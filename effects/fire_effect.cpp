#include "effects/fire_effect.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const int kPoints[5] = {0, 100, 120, 140, 256};
const int kRed[5] = {0, 50, 255, 255, 255};
const int kGreen[5] = {0, 50, 0, 255, 255};
const int kBlue[5] = {0, 50, 0, 0, 255};

}  // namespace

CFireEffect::CFireEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage) {
  const std::size_t w = static_cast<std::size_t>(std::max(m_nWidth, 0));
  const std::size_t h = static_cast<std::size_t>(std::max(m_nHeight, 0));
  // Filled by the set-up, on the worker.
  m_pSource.reset(new BYTE[w * h * 3]);
  m_pHeat.reset(new BYTE[w * h]);
  m_pNoise.reset(new BYTE[w * 2]());
  m_pHeatRowHot.reset(new bool[h]());
  m_noiseRowHot[0] = m_noiseRowHot[1] = false;
  m_pColumnSums.reset(new std::uint16_t[w]());
  BuildPalette(m_redTable, kRed, 5, kPoints);
  BuildPalette(m_greenTable, kGreen, 5, kPoints);
  BuildPalette(m_blueTable, kBlue, 5, kPoints);
  for (int t = 0; t < 256; ++t)
    m_colours[t] = static_cast<std::uint32_t>(m_blueTable[t]) | static_cast<std::uint32_t>(m_greenTable[t]) << 8 |
                   static_cast<std::uint32_t>(m_redTable[t]) << 16;
  m_pAddRow.reset(new BYTE[w * 3 + 1]());
}

bool CFireEffect::Prepare() {
  if (!CopyPicture(m_pSource.get())) return false;
  const std::size_t bytes = static_cast<std::size_t>(std::max(m_nWidth, 0)) * std::max(m_nHeight, 0);
  constexpr std::size_t kChunk = std::size_t{1} << 22;
  for (std::size_t at = 0; at < bytes; at += kChunk) {
    if (SetUpInterrupted()) return false;
    std::memset(m_pHeat.get() + at, 0, std::min(kChunk, bytes - at));
  }
  return true;
}

int CFireEffect::NextRandom(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

void CFireEffect::BuildPalette(BYTE* table, const int* values, int count, const int* points) {
  int entry = 0;
  for (int k = 0; k + 1 < count; ++k) {
    if (points[k] >= points[k + 1]) continue;
    const double slope = static_cast<double>(values[k + 1] - values[k]) /
                         static_cast<double>(points[k + 1] - points[k]);
    for (int i = points[k]; i < points[k + 1] && entry < 256; ++i)
      table[entry++] = static_cast<BYTE>(static_cast<int>((i - points[k]) * slope + values[k]));
  }
}

int CFireEffect::Step() {
  const std::uint32_t seed = m_nSeed;
  m_nSeed += 1;
  if (!SetUp() || m_nWidth <= 0 || m_nHeight <= 0 || !CanWrite()) return 1;
  InjectHeat(seed);
  AdvanceAndRender();
  return 1;
}

void CFireEffect::InjectHeat(std::uint32_t seed) {
  const int w = m_nWidth;
  std::uint32_t state = seed;
  for (int r = 0; r < 2; ++r) {
    m_noiseRowHot[r] = false;
    if (m_nHeight - 4 + r < 0) continue;  // outside the field: no numbers are drawn
    BYTE* row = m_pNoise.get() + static_cast<std::size_t>(r) * w;
    BYTE any = 0;
    for (int x = 0; x < w; ++x) {
      row[x] = static_cast<BYTE>(NextRandom(state) % 256);
      any |= row[x];
    }
    m_noiseRowHot[r] = any != 0;
  }
}

// The scrolled field: row k is the old row k + 1 (the last row keeps its own), except
// the two noise rows h - 4 and h - 3.
const BYTE* CFireEffect::ScrolledRow(int k) const {
  const int h = m_nHeight;
  const std::size_t w = static_cast<std::size_t>(m_nWidth);
  if (k == h - 4 || k == h - 3) return m_pNoise.get() + (k - (h - 4)) * w;
  return m_pHeat.get() + static_cast<std::size_t>(std::min(k + 1, h - 1)) * w;
}

bool CFireEffect::ScrolledRowHot(int k) const {
  const int h = m_nHeight;
  if (k == h - 4 || k == h - 3) return m_noiseRowHot[k - (h - 4)];
  return m_pHeatRowHot[std::min(k + 1, h - 1)];
}

namespace {

bool AnyHeat(const BYTE* row, int w) {
  std::uint64_t any = 0;
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, row + x, 8);
    any |= eight;
  }
  for (; x < w; ++x) any |= row[x];
  return any != 0;
}

}  // namespace

void CFireEffect::AdvanceAndRender() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  // Which rows of the present field hold heat: rows without any are skipped below.
  for (int y = 0; y < h; ++y) m_pHeatRowHot[y] = AnyHeat(m_pHeat.get() + static_cast<std::size_t>(y) * w, w);
  // New row y is made from scrolled rows y - 1 to y + 1, that is old rows y to y + 2 (or
  // the noise): old row y is needed for the last time here, so new row y takes its
  // place. The vertical sums are taken before the row is written; the flags stay
  // those of the old rows.
  for (int y = 0; y < h; ++y) {
    BYTE* out = m_pHeat.get() + static_cast<std::size_t>(y) * w;
    bool hot = false;
    const bool inner = y >= 1 && y <= h - 2 && w >= 3;
    if (inner && (ScrolledRowHot(y - 1) || ScrolledRowHot(y) || ScrolledRowHot(y + 1))) {
      const BYTE* up = ScrolledRow(y - 1);
      const BYTE* mid = ScrolledRow(y);
      const BYTE* down = ScrolledRow(y + 1);
      // Vertical sums first (up + 2 mid + down per column), then the horizontal
      // 1-2-1 over them: the same 16 weights, in integers, so the same result.
      std::uint16_t* sums = m_pColumnSums.get();
      for (int x = 0; x < w; ++x)
        sums[x] = static_cast<std::uint16_t>(up[x] + 2 * mid[x] + down[x]);
      out[0] = 0;
      BYTE any = 0;
      for (int x = 1; x < w - 1; ++x) {
        const BYTE v = static_cast<BYTE>((sums[x - 1] + 2 * sums[x] + sums[x + 1]) >> 4);
        out[x] = v;
        any |= v;
      }
      out[w - 1] = 0;
      hot = any != 0;
    } else {
      std::memset(out, 0, static_cast<std::size_t>(w));
    }
    if (hot)
      RenderRow(y, out);
    else
      std::memcpy(Row(y), m_pSource.get() + static_cast<std::size_t>(y) * w * 3,
                  static_cast<std::size_t>(w) * 3);
  }
}

void CFireEffect::RenderRow(int y, const BYTE* heat) {
  const int w = m_nWidth;
  const std::size_t bytes = static_cast<std::size_t>(w) * 3;
  const BYTE* src = m_pSource.get() + static_cast<std::size_t>(y) * bytes;
  BYTE* dst = Row(y);
  // The colours to add, as one row of bytes; each pixel's four-byte store is
  // overwritten in its fourth byte by the next pixel.
  BYTE* add = m_pAddRow.get();
  for (int x = 0; x < w; ++x) std::memcpy(add + static_cast<std::size_t>(x) * 3, &m_colours[heat[x]], 4);
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes; i += 16) {
    const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), sum);
  }
#endif
  for (; i < bytes; ++i) {
    const int v = src[i] + add[i];
    dst[i] = static_cast<BYTE>(v > 255 ? 255 : v);
  }
}
