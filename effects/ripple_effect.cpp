#include "effects/ripple_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Direction {
  double cosine;
  double sine;
};

Direction DirectionOf(int dx, int dy) {
  if (dx == 0 && dy == 0) return Direction{0.0, 0.0};  // keeps the centre on its own pixel
  const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  return Direction{std::cos(theta), std::sin(theta)};
}

// Samples the pixels x0 to x1 - 1 of row y. `wave` is the amplitude of x0's distance
// and moves by waveStep per pixel (-1 left of the centre, +1 from it on). kChecked:
// whether a sample point may fall outside the picture and whether the run may end at
// the row's last pixel; the pixels at least 4 away from every edge need neither test.
template <bool kChecked>
inline void SampleRun(int x0, int x1, int y, int w, int h, const double* wave, int waveStep,
                      const double* direction, double sineSign, const BYTE* src, BYTE* out) {
  int x = x0;
#if defined(__SSE2__)
  if (!kChecked) {
    // Two pixels at a time: the same products, truncations and sums, lane by lane.
    const __m128d sign = _mm_set1_pd(sineSign);
    const __m128i width = _mm_set1_epi32(w);
    const __m128i lowHalves = _mm_set_epi32(0, -1, 0, -1);
    const __m128i advance = _mm_setr_epi32(2, 0, 2, 0);
    __m128i here = _mm_setr_epi32(x, y, x + 1, y);  // (x, y, x + 1, y)
    for (; x + 1 < x1; x += 2, wave += 2 * waveStep, direction += 4, out += 6, here = _mm_add_epi32(here, advance)) {
      __m128d a = waveStep > 0 ? _mm_loadu_pd(wave) : _mm_shuffle_pd(_mm_loadu_pd(wave - 1), _mm_loadu_pd(wave - 1), 1);
      const __m128d signedA = _mm_mul_pd(a, sign);
      const __m128d first = _mm_mul_pd(_mm_unpacklo_pd(a, signedA), _mm_loadu_pd(direction));
      const __m128d second = _mm_mul_pd(_mm_unpackhi_pd(a, signedA), _mm_loadu_pd(direction + 2));
      // (sx0, sy0, sx1, sy1)
      const __m128i points =
          _mm_add_epi32(_mm_unpacklo_epi64(_mm_cvttpd_epi32(first), _mm_cvttpd_epi32(second)), here);
      // sy x w + sx, as two 64-bit lanes (all non-negative here)
      const __m128i rows = _mm_mul_epu32(_mm_srli_epi64(points, 32), width);
      const __m128i offsets = _mm_add_epi64(rows, _mm_and_si128(points, lowHalves));
      const std::size_t o0 = static_cast<std::size_t>(_mm_cvtsi128_si32(offsets));
      const std::size_t o1 = static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(offsets, offsets)));
      std::memcpy(out, src + o0 * 3, 4);
      std::memcpy(out + 3, src + o1 * 3, 4);
    }
  }
#endif
  for (; x < x1; ++x, wave += waveStep, direction += 2, out += 3) {
    const double a = *wave;
#if defined(__SSE2__)
    const __m128i shift = _mm_cvttpd_epi32(_mm_mul_pd(_mm_set_pd(a * sineSign, a), _mm_loadu_pd(direction)));
    const int sx = x + _mm_cvtsi128_si32(shift);
    const int sy = y + _mm_cvtsi128_si32(_mm_shuffle_epi32(shift, _MM_SHUFFLE(1, 1, 1, 1)));
#else
    const int sx = x + static_cast<int>(a * direction[0]);
    const int sy = y + static_cast<int>((a * sineSign) * direction[1]);
#endif
    if (kChecked && (static_cast<unsigned>(sx) >= static_cast<unsigned>(w) ||
                     static_cast<unsigned>(sy) >= static_cast<unsigned>(h))) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    const BYTE* s = src + (static_cast<std::size_t>(sy) * w + sx) * 3;
    // Four bytes at once where the row goes on: the next pixel overwrites the fourth.
    if (!kChecked || x + 1 < w) {
      std::memcpy(out, s, 4);
    } else {
      out[0] = s[0];
      out[1] = s[1];
      out[2] = s[2];
    }
  }
}

}  // namespace

CRippleEffect::CRippleEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage), m_nPhase(1) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  // One byte more, for copying a pixel as four bytes.
  m_pSource.reset(new BYTE[pixels * 3 + 1]());
  CopyPicture(m_pSource.get());
  if (pixels == 0) return;

  const int cx = w / 2;
  const int cy = h / 2;
  const int maxDx = std::max(cx, w - 1 - cx);
  const int maxDy = std::max(cy, h - 1 - cy);
  m_nQuadrantWidth = maxDx + 1;
  // Distinct squared distances (in 64 bits: no overflow for any picture), numbered in
  // the order in which the rows from the centre down meet them, so that one row's
  // lookups of the wave stay close together.
  const std::size_t quadrant = static_cast<std::size_t>(maxDy + 1) * m_nQuadrantWidth;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> squares(quadrant);  // (square, position)
  for (int dy = 0; dy <= maxDy; ++dy)
    for (int dx = 0; dx <= maxDx; ++dx) {
      const std::size_t position = static_cast<std::size_t>(dy) * m_nQuadrantWidth + dx;
      squares[position] = {static_cast<std::uint64_t>(dx) * dx + static_cast<std::uint64_t>(dy) * dy,
                           static_cast<std::uint32_t>(position)};
    }
  std::sort(squares.begin(), squares.end());
  // The first position of each distinct square, in the order of those positions.
  std::vector<std::pair<std::uint32_t, std::uint64_t>> firsts;
  for (std::size_t k = 0; k < quadrant; ++k)
    if (k == 0 || squares[k].first != squares[k - 1].first) firsts.push_back({squares[k].second, squares[k].first});
  std::sort(firsts.begin(), firsts.end());
  std::vector<std::uint32_t> numberAtFirst(quadrant, 0);
  for (std::size_t n = 0; n < firsts.size(); ++n) {
    numberAtFirst[firsts[n].first] = static_cast<std::uint32_t>(n);
    m_distances.push_back(std::sqrt(static_cast<double>(firsts[n].second)));
  }
  m_quadrantIndex.resize(quadrant);
  std::uint32_t number = 0;
  for (std::size_t k = 0; k < quadrant; ++k) {
    if (k == 0 || squares[k].first != squares[k - 1].first) number = numberAtFirst[squares[k].second];
    m_quadrantIndex[squares[k].second] = number;
  }
  m_wave.resize(m_distances.size());
  m_quadrantWave.resize(quadrant);

  // The directions of the rows from the centre down are stored; a row above the
  // centre uses the row as far below it, with the sine negated, when that gives the
  // very same values (the runtime's atan2, cos and sin are usually exactly odd or even
  // in dy). Otherwise every row is stored.
  const int storedRows = h - cy;
  m_directions.resize(static_cast<std::size_t>(storedRows) * w * 2);
  for (int dy = 0; dy < storedRows; ++dy) {
    for (int x = 0; x < w; ++x) {
      const Direction d = DirectionOf(x - cx, dy);
      m_directions[(static_cast<std::size_t>(dy) * w + x) * 2] = d.cosine;
      m_directions[(static_cast<std::size_t>(dy) * w + x) * 2 + 1] = d.sine;
    }
  }
  bool mirrored = true;
  for (int y = 0; y < cy && mirrored; ++y) {
    const int below = cy - y;
    if (below >= storedRows) mirrored = false;
    for (int x = 0; x < w && mirrored; ++x) {
      const Direction own = DirectionOf(x - cx, y - cy);
      const double* stored = &m_directions[(static_cast<std::size_t>(below) * w + x) * 2];
      mirrored = own.cosine == stored[0] && own.sine == -stored[1];
    }
  }
  m_rows.resize(h);
  for (int y = 0; y < h; ++y) {
    const int dy = y - cy;
    if (dy >= 0) {
      m_rows[y] = StoredRow{static_cast<std::size_t>(dy) * w * 2, 1.0};
    } else if (mirrored) {
      m_rows[y] = StoredRow{static_cast<std::size_t>(-dy) * w * 2, -1.0};
    } else {
      m_rows[y] = StoredRow{m_directions.size(), 1.0};
      for (int x = 0; x < w; ++x) {
        const Direction d = DirectionOf(x - cx, dy);
        m_directions.push_back(d.cosine);
        m_directions.push_back(d.sine);
      }
    }
  }
}

int CRippleEffect::Step() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int p = m_nPhase;
  m_nPhase += 1;
  if (w <= 0 || h <= 0 || !CanWrite()) return 1;

  for (std::size_t k = 0; k < m_distances.size(); ++k)
    m_wave[k] = std::sin((m_distances[k] - p) * 0.5555555555555556) * 4.0;

  const int cx = w / 2;
  const int cy = h / 2;
  const BYTE* src = m_pSource.get();
  // The wave by (|dx|, |dy|), gathered once for the four pixels that share each entry.
  for (std::size_t k = 0; k < m_quadrantWave.size(); ++k) m_quadrantWave[k] = m_wave[m_quadrantIndex[k]];
  for (int y = 0; y < h; ++y) {
    const double* rowWave =
        m_quadrantWave.data() + static_cast<std::size_t>(std::abs(y - cy)) * m_nQuadrantWidth;

    BYTE* out = Row(y);
    const double* direction = m_directions.data() + m_rows[y].first;
    // A mirrored row's sine is negated through the factor: a x (-s) is exactly -(a x s).
    const double sineSign = m_rows[y].sineSign;
    // Runs of the row that lie on one side of the centre and either all at least 4
    // pixels from every edge or not.
    const bool innerRow = y >= 4 && y < h - 4;
    int bounds[5] = {0, std::min(4, w), cx, std::max(w - 4, 0), w};
    std::sort(bounds, bounds + 5);
    for (int b = 0; b < 4; ++b) {
      const int x0 = bounds[b];
      const int x1 = bounds[b + 1];
      if (x0 == x1) continue;
      const bool left = x0 < cx;
      const double* wave = rowWave + (left ? cx - x0 : x0 - cx);
      const int step = left ? -1 : 1;
      const double* d = direction + static_cast<std::size_t>(x0) * 2;
      BYTE* o = out + static_cast<std::size_t>(x0) * 3;
      if (innerRow && x0 >= 4 && x1 <= w - 4)
        SampleRun<false>(x0, x1, y, w, h, wave, step, d, sineSign, src, o);
      else
        SampleRun<true>(x0, x1, y, w, h, wave, step, d, sineSign, src, o);
    }
  }
  return 1;
}
