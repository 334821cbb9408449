#include "effects/lifegame_effect.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kDiagonal = 0.7071135624381276;
constexpr double kScale = 0.00392156862745098;
// Rows swept together as one wavefront.
constexpr int kBand = 8;
// Columns a row advances by at a time within a band.
constexpr int kBlock = 16;

// The rule from the weighted sum and the cell's value.
//
// Written without branches: on a noisy picture the tent's two sides and the clamps
// are taken at random, and mispredictions would cost more than the arithmetic. Both
// sides are computed and one is selected, and trunc (next + 0.5) clamped to 0..255
// equals the clamp-then-round of the rule (next + 0.5 < 0.5 for next < 0, > 255.5
// for next > 255).
inline BYTE Rule(double sum, double c) {
  const double s = sum * kScale;
  const double rising = s * 5.0 - 10.707;
  const double falling = (4.1414 - s) * 5.0;
#if defined(__SSE2__)
  const __m128d below_peak = _mm_cmplt_sd(_mm_set_sd(s), _mm_set_sd(3.1414));
  const double change = _mm_cvtsd_f64(
      _mm_or_pd(_mm_and_pd(below_peak, _mm_set_sd(rising)), _mm_andnot_pd(below_peak, _mm_set_sd(falling))));
#else
  const double change = s < 3.1414 ? rising : falling;
#endif
  const double next = c + change;
  const int rounded = static_cast<int>(next + 0.5);
  return static_cast<BYTE>(std::min(std::max(rounded, 0), 255));
}

// What a block of one row needs besides the left neighbours, for kBlock cells at most.
struct BlockParts {
  BYTE* cells;  // first channel byte of the block's first cell
  int bytes;    // 3 x cells in the block
  double above[kBlock * 3];
  double below[kBlock * 3];
  double centre[kBlock * 3];
  int rightAndCentre[kBlock * 3 + 1];  // one more for the four-lane loads
};

#if defined(__SSE2__)
// The rule for two channels at once, lane by lane the same arithmetic as Rule,
// up to trunc (next + 0.5), which is left to the caller.
inline __m128d RulePair(__m128d sum, __m128d centre) {
  const __m128d s = _mm_mul_pd(sum, _mm_set1_pd(kScale));
  const __m128d rising = _mm_sub_pd(_mm_mul_pd(s, _mm_set1_pd(5.0)), _mm_set1_pd(10.707));
  const __m128d falling = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(4.1414), s), _mm_set1_pd(5.0));
  const __m128d belowPeak = _mm_cmplt_pd(s, _mm_set1_pd(3.1414));
  const __m128d change = _mm_or_pd(_mm_and_pd(belowPeak, rising), _mm_andnot_pd(belowPeak, falling));
  return _mm_add_pd(_mm_add_pd(centre, change), _mm_set1_pd(0.5));
}

// One cell, its three channels at once (blue and green in one register, red in
// another). `left` holds the left neighbour's channels as 32-bit lanes (blue, green,
// red, -) and receives this cell's, so the chain along the row stays in registers.
inline void CellSse2(const BlockParts& block, int i, __m128i& left) {
  const __m128i across =
      _mm_add_epi32(left, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.rightAndCentre + i)));
  __m128d blueGreen = _mm_cvtepi32_pd(across);
  __m128d red = _mm_cvtepi32_pd(_mm_shuffle_epi32(across, _MM_SHUFFLE(3, 3, 3, 2)));
  blueGreen = _mm_add_pd(_mm_add_pd(blueGreen, _mm_loadu_pd(block.above + i)), _mm_loadu_pd(block.below + i));
  red = _mm_add_pd(_mm_add_pd(red, _mm_load_sd(block.above + i + 2)), _mm_load_sd(block.below + i + 2));
  blueGreen = RulePair(blueGreen, _mm_loadu_pd(block.centre + i));
  red = RulePair(red, _mm_load_sd(block.centre + i + 2));
  const __m128i ints = _mm_unpacklo_epi64(_mm_cvttpd_epi32(blueGreen), _mm_cvttpd_epi32(red));
  // The saturating packs clamp to 0..255.
  const __m128i words = _mm_packs_epi32(ints, ints);
  const __m128i bytes = _mm_packus_epi16(words, words);
  const int packed = _mm_cvtsi128_si32(bytes);
  BYTE* p = block.cells + i;
  p[0] = static_cast<BYTE>(packed);
  p[1] = static_cast<BYTE>(packed >> 8);
  p[2] = static_cast<BYTE>(packed >> 16);
  const __m128i zero = _mm_setzero_si128();
  left = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}
#endif

}  // namespace

CLifeGameEffect::CLifeGameEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage) {}

double CLifeGameEffect::NeighbourSum(const BYTE* p) const {
  const std::ptrdiff_t step = RowStep();
  const BYTE* up = p - step;
  const BYTE* down = p + step;
  return (p[-3] + p[3] + p[0]) + ((up[-3] + up[3]) * kDiagonal + up[0]) +
         ((down[-3] + down[3]) * kDiagonal + down[0]);
}

int CLifeGameEffect::NextValue(const BYTE* p) const {
  return Rule(NeighbourSum(p), p[0]);
}

int CLifeGameEffect::Step() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (!SetUp() || w <= 0 || h <= 0 || !CanWrite()) return 1;
  if (w >= 3 && h >= 3) {
    for (int first = 1; first <= h - 2; first += kBand)
      SweepBand(first, std::min(kBand, h - 1 - first));
  }
  return 1;
}

// The band's rows advance one block of columns per round, each row two blocks behind
// the row above. At the start of a round the row above has finished the columns a
// row's block needs and the row below has not reached them, so everything but the
// left neighbour is known: the parts of the sum from the rows above and below, and
// right + centre, are computed for the whole block first (a loop over contiguous
// bytes that vectorises). Then the blocks of all rows are stepped through together,
// one cell of each row in turn, so that the rows' serial chains overlap.
void CLifeGameEffect::SweepBand(int first, int rows) {
  BlockParts blocks[kBand];
  const int w = m_nWidth;
  const std::ptrdiff_t stride = RowStep();
  const int columnBlocks = (w - 2 + kBlock - 1) / kBlock;
  const int rounds = columnBlocks + 2 * (rows - 1);
  for (int round = 0; round < rounds; ++round) {
    int lowest = rows;  // rows from here on have no block this round
    int highest = 0;    // rows before this one are done
    for (int k = 0; k < rows; ++k) {
      const int b = round - 2 * k;
      if (b < 0) {
        lowest = k;
        break;
      }
      if (b >= columnBlocks) {
        highest = k + 1;
        blocks[k].bytes = 0;
        continue;
      }
      const int firstColumn = 1 + b * kBlock;
      const int columns = std::min(kBlock, w - 1 - firstColumn);
      BlockParts& block = blocks[k];
      BYTE* p = Row(first + k) + firstColumn * 3;
      block.cells = p;
      block.bytes = columns * 3;
      const BYTE* up = p - stride;
      const BYTE* down = p + stride;
      for (int i = 0; i < block.bytes; ++i) {
        block.above[i] = (up[i - 3] + up[i + 3]) * kDiagonal + up[i];
        block.below[i] = (down[i - 3] + down[i + 3]) * kDiagonal + down[i];
        block.centre[i] = p[i];
        block.rightAndCentre[i] = p[i + 3] + p[i];
      }
      block.rightAndCentre[block.bytes] = 0;
    }
#if defined(__SSE2__)
    __m128i left[kBand];
    for (int k = highest; k < lowest; ++k) {
      const BYTE* p = blocks[k].cells;
      left[k] = _mm_setr_epi32(p[-3], p[-2], p[-1], 0);
    }
    for (int i = 0; i < kBlock * 3; i += 3) {
      for (int k = highest; k < lowest; ++k) {
        if (i < blocks[k].bytes) CellSse2(blocks[k], i, left[k]);
      }
    }
#else
    for (int i = 0; i < kBlock * 3; i += 3) {
      for (int k = highest; k < lowest; ++k) {
        BlockParts& block = blocks[k];
        if (i >= block.bytes) continue;
        BYTE* p = block.cells + i;
        for (int channel = 0; channel < 3; ++channel) {
          const int across = p[channel - 3] + block.rightAndCentre[i + channel];
          p[channel] = Rule((across + block.above[i + channel]) + block.below[i + channel],
                            block.centre[i + channel]);
        }
      }
    }
#endif
  }
}
