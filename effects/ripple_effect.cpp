#include "effects/ripple_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kFiveNinths = 0.5555555555555556;

// How close to a non-zero integer a shifted coordinate's product may come before the
// pixel is computed exactly. The approximations below are off by less than 3e-9 in
// the wave (Taylor remainder of the sine below 6.7e-10, times 4, plus rounding) and
// by a few units in the last place in the direction, so 1e-7 leaves a factor of 30.
constexpr double kMargin = 1e-7;

// The sine's argument is reduced by multiples of pi, split so that k x kPi1 is exact
// for |k| < 2^20: kPi1 holds the first 33 bits of pi, kPi1Tail the next 53.
constexpr double kPi1 = 3.14159265346825122833e+00;
constexpr double kPi1Tail = 1.21542010130123844986e-10;
constexpr double kInvPi = 0.31830988618379067154;
// Beyond this the reduction is no longer exact enough: from a phase of about 5 million
// on, frames are computed with the plain arithmetic.
constexpr double kReduceLimit = 3.0e6;

// Taylor coefficients of sin y / y in y^2, through y^12: for |y| <= pi / 2 the
// remainder is below y^15 / 15! < 6.7e-10.
constexpr double kS1 = -1.0 / 6.0;
constexpr double kS2 = 1.0 / 120.0;
constexpr double kS3 = -1.0 / 5040.0;
constexpr double kS4 = 1.0 / 362880.0;
constexpr double kS5 = -1.0 / 39916800.0;
constexpr double kS6 = 1.0 / 6227020800.0;

// Whether v lies within kMargin of a non-zero integer (where trunc may jump).
inline bool NearJump(double v) {
  const double n = std::nearbyint(v);
  return n != 0.0 && std::fabs(v - n) < kMargin;
}

struct Shift {
  int x, y;
  bool exact;  // the approximation cannot decide: compute the pixel exactly
};

// The shift of the pixel at (q, dy) from the centre, q, dy >= 0, not both 0, by the
// approximation (|arg| below kReduceLimit).
inline Shift ApproximateShift(double q, double dy, double phase) {
  const double r = std::sqrt(q * q + dy * dy);
  const double arg = (r - phase) * kFiveNinths;
  const double k = std::nearbyint(arg * kInvPi);
  const double y = (arg - k * kPi1) - k * kPi1Tail;
  const double y2 = y * y;
  const double y4 = y2 * y2;
  const double y8 = y4 * y4;
  double sine = y * (((1.0 + y2 * kS1) + y4 * (kS2 + y2 * kS3)) + y8 * ((kS4 + y2 * kS5) + y4 * kS6));
  if (static_cast<long long>(k) & 1) sine = -sine;
  const double t = sine * 4.0 / r;
  const double px = t * q;
  const double py = t * dy;
  return Shift{static_cast<int>(px), static_cast<int>(py), NearJump(px) || NearJump(py)};
}

// Pixel (x, y) of the frame with the plain double arithmetic of the effect's
// definition, for the pixels the approximation leaves open.
inline void SampleExactly(int x, int y, int w, int h, int phase, const BYTE* src, BYTE* out) {
  const int cx = w / 2;
  const int cy = h / 2;
  int sx = x;
  int sy = y;
  if (x != cx || y != cy) {
    const long long dx = x - cx;
    const long long dy = y - cy;
    const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double a = std::sin((r - phase) * kFiveNinths) * 4.0;
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    sx = x + static_cast<int>(a * std::cos(theta));
    sy = y + static_cast<int>(a * std::sin(theta));
  }
  if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
    const BYTE* s = src + (static_cast<std::size_t>(sy) * w + sx) * 3;
    out[0] = s[0];
    out[1] = s[1];
    out[2] = s[2];
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

}  // namespace

CRippleEffect::CRippleEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage), m_nPhase(1) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  // One byte more, for copying a pixel as four bytes. Filled by the set-up.
  m_pSource.reset(new BYTE[static_cast<std::size_t>(w) * h * 3 + 1]);
  m_nQuadrantWidth = std::max(w / 2, w - 1 - w / 2) + 1;
  const std::size_t n = static_cast<std::size_t>(m_nQuadrantWidth) + 1;  // one more for the pairs
  m_pRightOffset.reset(new std::int32_t[n]);
  m_pLeftOffset.reset(new std::int32_t[n]);
  m_pExact.reset(new bool[n]());
  m_exact.reserve(n);
}

bool CRippleEffect::Prepare() { return CopyPicture(m_pSource.get()); }

void CRippleEffect::ComputeShifts(int dy, int phase) {
  const int count = m_nQuadrantWidth;
  const double dyd = dy;
  const double p = phase;
  const double rowBytes = 3.0 * m_nWidth;
  for (int q : m_exact) m_pExact[q] = false;
  m_exact.clear();
  auto markExact = [&](int q) {
    m_pExact[q] = true;
    m_exact.push_back(q);
    m_pRightOffset[q] = m_pLeftOffset[q] = 0;
  };
  int q = 0;
  if (dy == 0) {  // the centre shows itself; the exact arithmetic says so
    markExact(0);
    q = 1;
  }
#if defined(__SSE2__)
  // Two pixels at a time: the same arithmetic as ApproximateShift, lane by lane.
  const __m128d dy2 = _mm_set1_pd(dyd * dyd);
  const __m128d dyv = _mm_set1_pd(dyd);
  const __m128d signMask = _mm_set1_pd(-0.0);
  const __m128d margin = _mm_set1_pd(kMargin);
  const __m128i one = _mm_set1_epi32(1);
  for (; q + 1 < count; q += 2) {
    const __m128d qd = _mm_set_pd(q + 1.0, q);
    const __m128d r = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(qd, qd), dy2));
    const __m128d arg = _mm_mul_pd(_mm_sub_pd(r, _mm_set1_pd(p)), _mm_set1_pd(kFiveNinths));
    const __m128i ki = _mm_cvtpd_epi32(_mm_mul_pd(arg, _mm_set1_pd(kInvPi)));
    const __m128d k = _mm_cvtepi32_pd(ki);
    const __m128d y =
        _mm_sub_pd(_mm_sub_pd(arg, _mm_mul_pd(k, _mm_set1_pd(kPi1))), _mm_mul_pd(k, _mm_set1_pd(kPi1Tail)));
    const __m128d y2 = _mm_mul_pd(y, y);
    // The polynomial in y2 by Estrin's scheme, for a shorter chain of dependent steps.
    const __m128d y4 = _mm_mul_pd(y2, y2);
    const __m128d y8 = _mm_mul_pd(y4, y4);
    const __m128d p01 = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(y2, _mm_set1_pd(kS1)));
    const __m128d p23 = _mm_add_pd(_mm_set1_pd(kS2), _mm_mul_pd(y2, _mm_set1_pd(kS3)));
    const __m128d p45 = _mm_add_pd(_mm_set1_pd(kS4), _mm_mul_pd(y2, _mm_set1_pd(kS5)));
    const __m128d p456 = _mm_add_pd(p45, _mm_mul_pd(y4, _mm_set1_pd(kS6)));
    const __m128d poly = _mm_add_pd(_mm_add_pd(p01, _mm_mul_pd(y4, p23)), _mm_mul_pd(y8, p456));
    __m128d sine = _mm_mul_pd(y, poly);
    // An odd k turns the sign: its low bit into each lane's sign bit.
    const __m128i odd = _mm_slli_epi32(_mm_and_si128(ki, one), 31);
    sine = _mm_xor_pd(sine, _mm_castsi128_pd(_mm_unpacklo_epi32(_mm_setzero_si128(), odd)));
    const __m128d t = _mm_div_pd(_mm_mul_pd(sine, _mm_set1_pd(4.0)), r);
    const __m128d px = _mm_mul_pd(t, qd);
    const __m128d py = _mm_mul_pd(t, dyv);
    const __m128d nx = _mm_cvtepi32_pd(_mm_cvtpd_epi32(px));
    const __m128d ny = _mm_cvtepi32_pd(_mm_cvtpd_epi32(py));
    const __m128d zero = _mm_setzero_pd();
    const __m128d nearX = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(signMask, _mm_sub_pd(px, nx)), margin),
                                     _mm_cmpneq_pd(nx, zero));
    const __m128d nearY = _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(signMask, _mm_sub_pd(py, ny)), margin),
                                     _mm_cmpneq_pd(ny, zero));
    // The truncated shifts, and from them the offsets (exact in doubles).
    const __m128d tx = _mm_cvtepi32_pd(_mm_cvttpd_epi32(px));
    const __m128d ty = _mm_mul_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(py)), _mm_set1_pd(rowBytes));
    const __m128d tx3 = _mm_mul_pd(tx, _mm_set1_pd(3.0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(m_pRightOffset.get() + q), _mm_cvttpd_epi32(_mm_add_pd(ty, tx3)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(m_pLeftOffset.get() + q), _mm_cvttpd_epi32(_mm_sub_pd(ty, tx3)));
    if (const int exact = _mm_movemask_pd(_mm_or_pd(nearX, nearY))) {
      if (exact & 1) markExact(q);
      if (exact & 2) markExact(q + 1);
    }
  }
#endif
  for (; q < count; ++q) {
    const Shift s = ApproximateShift(q, dyd, p);
    if (s.exact) {
      markExact(q);
    } else {
      m_pRightOffset[q] = static_cast<std::int32_t>(s.y * rowBytes) + s.x * 3;
      m_pLeftOffset[q] = static_cast<std::int32_t>(s.y * rowBytes) - s.x * 3;
    }
  }
}

void CRippleEffect::RenderRow(int y, int phase) {
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int cx = w / 2;
  const int dy = y - h / 2;
  const BYTE* src = m_pSource.get();
  BYTE* out = Row(y);
  // Below the centre the offsets as they are; above it the shift's vertical part turns
  // its sign: (dx, -dy) has the offset of (-dx, dy) negated.
  const std::int32_t sign = dy >= 0 ? 1 : -1;
  const std::int32_t* right = dy >= 0 ? m_pRightOffset.get() : m_pLeftOffset.get();
  const std::int32_t* left = dy >= 0 ? m_pLeftOffset.get() : m_pRightOffset.get();
  const BYTE* here = src + static_cast<std::size_t>(y) * w * 3;
  // The pixels at least 4 away from every edge: the shifted pixel lies inside the
  // picture. Four bytes at once; the next pixel overwrites the fourth.
  const bool innerRow = y >= 4 && y < h - 4;
  const int x0 = innerRow ? std::min(4, w) : w;
  const int x1 = innerRow ? std::max(w - 4, x0) : w;
  for (int x = x0; x < std::min(cx, x1); ++x)
    std::memcpy(out + x * 3, here + x * 3 + sign * left[cx - x], 4);
  for (int x = std::max(cx, x0); x < x1; ++x) std::memcpy(out + x * 3, here + x * 3 + sign * right[x - cx], 4);
  // The others, with the shifts taken back out of the offsets.
  const std::int32_t rowBytes = w * 3;
  auto checked = [&](int x) {
    const bool onLeft = x < cx;
    const int q = onLeft ? cx - x : x - cx;
    if (m_pExact[q]) return;
    const std::int32_t shiftY = (m_pRightOffset[q] + m_pLeftOffset[q]) / (2 * rowBytes);
    const std::int32_t shiftX = (m_pRightOffset[q] - m_pLeftOffset[q]) / 6;
    const int sx = x + (onLeft ? -shiftX : shiftX);
    const int sy = y + sign * shiftY;
    BYTE* o = out + static_cast<std::size_t>(x) * 3;
    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
      const BYTE* s = src + (static_cast<std::size_t>(sy) * w + sx) * 3;
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
    } else {
      o[0] = o[1] = o[2] = 0;
    }
  };
  for (int x = 0; x < x0; ++x) checked(x);
  for (int x = x1; x < w; ++x) checked(x);
  for (int q : m_exact) {
    if (cx + q < w) SampleExactly(cx + q, y, w, h, phase, src, out + static_cast<std::size_t>(cx + q) * 3);
    if (q > 0 && cx - q >= 0) SampleExactly(cx - q, y, w, h, phase, src, out + static_cast<std::size_t>(cx - q) * 3);
  }
}

int CRippleEffect::Step() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int p = m_nPhase;
  m_nPhase += 1;
  if (!SetUp() || w <= 0 || h <= 0 || !CanWrite()) return 1;
  const int cy = h / 2;
  const int maxDy = std::max(cy, h - 1 - cy);
  // Past the reach of the reduction (a phase of millions), the plain arithmetic.
  const double farthest = std::sqrt(static_cast<double>(m_nQuadrantWidth) * m_nQuadrantWidth +
                                    static_cast<double>(maxDy + 1) * (maxDy + 1));
  if ((farthest + std::abs(static_cast<double>(p))) * kFiveNinths >= kReduceLimit) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SampleExactly(x, y, w, h, p, m_pSource.get(), Row(y) + x * 3);
    return 1;
  }
  for (int dy = 0; dy <= maxDy; ++dy) {
    ComputeShifts(dy, p);
    if (cy + dy < h) RenderRow(cy + dy, p);
    if (dy > 0 && cy - dy >= 0) RenderRow(cy - dy, p);
  }
  return 1;
}
