#include "image/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// One pixel of the scaled picture along one direction: the source pixels first..last it
// covers, the first and last counted by part. Positions are measured in units of
// 1 / (source size x scaled size): a source pixel is `scaled` units long, a scaled
// pixel `source` units, so every weight is a whole number and each pixel's weights add
// up to the source size.
struct Span {
  int first;
  int last;
  std::uint32_t firstWeight;
  std::uint32_t lastWeight;  // 0 when last == first
};

std::vector<Span> Spans(int source, int scaled) {
  std::vector<Span> spans(static_cast<std::size_t>(scaled));
  for (int k = 0; k < scaled; ++k) {
    const std::int64_t start = std::int64_t{k} * source;
    const std::int64_t end = start + source;
    Span& s = spans[static_cast<std::size_t>(k)];
    s.first = static_cast<int>(start / scaled);
    s.last = static_cast<int>((end - 1) / scaled);
    if (s.first == s.last) {
      s.firstWeight = static_cast<std::uint32_t>(source);
      s.lastWeight = 0;
    } else {
      s.firstWeight = static_cast<std::uint32_t>(std::int64_t{s.first + 1} * scaled - start);
      s.lastWeight = static_cast<std::uint32_t>(end - std::int64_t{s.last} * scaled);
    }
  }
  return spans;
}

// Source row y as blue, green, red bytes: the row itself for 24 bits, else converted
// into `scratch`.
const BYTE* BgrRow(CDibImage& source, int y, std::vector<BYTE>& scratch) {
  const BYTE* row = source.GetPixelAddress(0, y);
  const int bits = source.GetBitCount();
  if (bits == 24) return row;
  const int width = source.GetWidth();
  BYTE* out = scratch.data();
  const RGBQUAD* table = source.m_pInfo->bmiColors;
  for (int x = 0; x < width; ++x, out += 3) {
    switch (bits) {
      case 32:
        std::memcpy(out, row + x * 4, 3);
        break;
      case 16: {
        const unsigned v = row[x * 2] | unsigned{row[x * 2 + 1]} << 8;
        // Five bits each, widened so that 31 becomes 255.
        const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        out[0] = static_cast<BYTE>(b << 3 | b >> 2);
        out[1] = static_cast<BYTE>(g << 3 | g >> 2);
        out[2] = static_cast<BYTE>(r << 3 | r >> 2);
        break;
      }
      default: {
        unsigned index;
        if (bits == 8) {
          index = row[x];
        } else if (bits == 4) {
          index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
        } else {
          index = (row[x / 8] >> (7 - (x & 7))) & 1;
        }
        const RGBQUAD& c = table[index];
        out[0] = c.rgbBlue;
        out[1] = c.rgbGreen;
        out[2] = c.rgbRed;
      }
    }
  }
  return scratch.data();
}

// The rounded quotient of a sum of weighted samples by the sum of the weights d
// (halves rounded up), without a division. A sum is at most 255 d, so t = sum + d / 2
// is below 2^(8 + b) for d below 2^b.
// With 128-bit products: t x m / 2^k for m = ceil(2^k / d) and 2^k >= 2^(8 + b) x d
// is t / d plus less than 1 / d, whose whole part is the quotient.
// Otherwise the quotient is estimated with a reciprocal made a few units in the last
// place too small, so that the estimate is the quotient or one less (every value is
// exact in a double), and corrected by the remainder.
class Divider {
 public:
  explicit Divider(std::uint64_t d) : m_half(d / 2) {
    int bits = 0;
    while (bits < 63 && (std::uint64_t{1} << bits) <= d) ++bits;
#if defined(__SIZEOF_INT128__)
    m_shift = 8 + 2 * bits;
    const unsigned __int128 power = static_cast<unsigned __int128>(1) << m_shift;
    m_multiplier = static_cast<std::uint64_t>((power + d - 1) / d);
#else
    m_divisor = d;
    m_reciprocal = std::nextafter(std::nextafter(1.0 / static_cast<double>(d), 0.0), 0.0);
#endif
  }
  BYTE operator()(std::uint64_t sum) const {
    const std::uint64_t t = sum + m_half;
#if defined(__SIZEOF_INT128__)
    const std::uint64_t q =
        static_cast<std::uint64_t>((static_cast<unsigned __int128>(t) * m_multiplier) >> m_shift);
#else
    std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(t) * m_reciprocal);
    q += t - q * m_divisor >= m_divisor;
#endif
    return static_cast<BYTE>(q > 255 ? 255 : q);
  }

 private:
  std::uint64_t m_half;
#if defined(__SIZEOF_INT128__)
  std::uint64_t m_multiplier;
  int m_shift;
#else
  std::uint64_t m_divisor;
  double m_reciprocal;
#endif
};

// Samples of a row whose sums are added up together: 16 KB of 32-bit sums.
constexpr std::size_t kColumnPart = 4096;

// sums[i] += weight x row[i]; the two never overlap, which lets the compiler use vectors.
template <class Acc>
void AddWeighted(Acc* __restrict sums, const BYTE* __restrict row, std::size_t n, Acc weight) {
  for (std::size_t i = 0; i < n; ++i) sums[i] += weight * row[i];
}

// A weight that the paired multiply takes: it and a byte sample fit its 16-bit halves.
constexpr std::uint32_t kMaxPairedWeight = 32767;

// sums[i] = the sum over the rows of weights[r] x rows[r][i], for i < n, with every
// weight at most kMaxPairedWeight and every sum below 2^32. Sixteen samples at a time
// are added up over all the rows in registers, two rows per multiply (each 16-bit
// sample of one row beside the same sample of the next, times the two weights), so
// each source byte is read once and no sum goes through memory until it is complete.
void SumRowsPaired(const BYTE* const* rows, const std::uint32_t* weights, int count, std::size_t n,
                   std::uint32_t* sums) {
  // An odd row out is paired with itself at weight 0.
  std::vector<std::uint32_t> pairWeights;
  std::vector<const BYTE*> pairRows;
  for (int r = 0; r < count; r += 2) {
    const bool alone = r + 1 == count;
    pairRows.push_back(rows[r]);
    pairRows.push_back(alone ? rows[r] : rows[r + 1]);
    const std::uint32_t second = alone ? 0 : weights[r + 1];
    pairWeights.push_back(weights[r] | second << 16);
  }
  const std::size_t pairs = pairWeights.size();
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    for (std::size_t p = 0; p < pairs; ++p) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairRows[2 * p] + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairRows[2 * p + 1] + i));
      const __m128i w = _mm_set1_epi32(static_cast<int>(pairWeights[p]));
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 4), s1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 12), s3);
  }
  for (; i < n; ++i) {
    std::uint32_t sum = 0;
    for (int r = 0; r < count; ++r) sum += weights[r] * rows[r][i];
    sums[i] = sum;
  }
}

// Across two sum rows at once, in double precision: each pair of lanes holds the same
// sample of the two rows, so the weighting and the rounded division of two scaled
// pixels are one step each. Every value is a whole number below 2^39 (255 x the source's
// pixel count), exact in a double, and the quotient is exact too: (t + 1/2) / d lies
// at least 1 / 2d from any whole number, far more than the error of a multiplication
// by a rounded 1 / d, so truncating it gives the quotient the integer division gives.
// The rows hold one spare sum after their last sample, since a pixel's three sums are
// loaded as four; the caller has checked that a span's sums add up below 2^31.
class AcrossPair {
 public:
  AcrossPair(const std::vector<Span>& spans, std::uint64_t divisor, int scaledWidth)
      : m_spans(spans),
        m_full(_mm_set1_pd(static_cast<double>(scaledWidth))),
        m_half(_mm_set1_pd(static_cast<double>(divisor / 2) + 0.5)),
        m_reciprocal(_mm_set1_pd(1.0 / static_cast<double>(divisor))) {}

  void operator()(const std::uint32_t* a, const std::uint32_t* b, BYTE* outA, BYTE* outB) const {
    for (const Span& s : m_spans) {
      const std::uint32_t* pa = a + std::size_t(s.first) * 3;
      const std::uint32_t* pb = b + std::size_t(s.first) * 3;
      __m128d vb, vg, vr;
      Weighted(Load(pa), Load(pb), _mm_set1_pd(static_cast<double>(s.firstWeight)), vb, vg, vr);
      if (s.last != s.first) {
        __m128i ma = _mm_setzero_si128(), mb = _mm_setzero_si128();
        const std::uint32_t* lastA = a + std::size_t(s.last) * 3;
        for (pa += 3, pb += 3; pa < lastA; pa += 3, pb += 3) {
          ma = _mm_add_epi32(ma, Load(pa));
          mb = _mm_add_epi32(mb, Load(pb));
        }
        __m128d mb2, mg2, mr2, lb, lg, lr;
        Weighted(ma, mb, m_full, mb2, mg2, mr2);
        Weighted(Load(pa), Load(pb), _mm_set1_pd(static_cast<double>(s.lastWeight)), lb, lg, lr);
        vb = _mm_add_pd(vb, _mm_add_pd(mb2, lb));
        vg = _mm_add_pd(vg, _mm_add_pd(mg2, lg));
        vr = _mm_add_pd(vr, _mm_add_pd(mr2, lr));
      }
      // Two lanes each of blue, green, red: a's pixel then b's, packed to bytes.
      const __m128i qb = Quotient(vb), qg = Quotient(vg), qr = Quotient(vr);
      const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(qb, qg), qr);
      alignas(16) BYTE bytes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(words, words));
      outA[0] = bytes[0];
      outB[0] = bytes[1];
      outA[1] = bytes[2];
      outB[1] = bytes[3];
      outA[2] = bytes[4];
      outB[2] = bytes[5];
      outA += 3;
      outB += 3;
    }
  }

 private:
  static __m128i Load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

  // The blue, green and red sums of a and b (the fourth lane ignored) as pairs of
  // doubles, times w.
  static void Weighted(__m128i a, __m128i b, __m128d w, __m128d& vb, __m128d& vg, __m128d& vr) {
    const __m128i lo = _mm_unpacklo_epi32(a, b);  // blue a, blue b, green a, green b
    const __m128i hi = _mm_unpackhi_epi32(a, b);  // red a, red b
    vb = _mm_mul_pd(_mm_cvtepi32_pd(lo), w);
    vg = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(lo, 8)), w);
    vr = _mm_mul_pd(_mm_cvtepi32_pd(hi), w);
  }

  // The rounded quotients of two sums, in the low two lanes.
  __m128i Quotient(__m128d v) const { return _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(v, m_half), m_reciprocal)); }

  const std::vector<Span>& m_spans;
  __m128d m_full;
  __m128d m_half;
  __m128d m_reciprocal;
};

// The part of the scaled picture a scale makes: the whole picture is scaledWidth x
// scaledHeight, and the spans across are counted from source column firstColumn, of
// which `columns` are read.
struct Part {
  int scaledWidth;
  int scaledHeight;
  int firstColumn;
  int columns;
};

// Scaled rows [rowBegin, rowEnd): the source rows of each are added up column by column
// with their vertical weights (Acc holds 255 x the source height), then each sum row is
// averaged across, two rows at a time where their sums allow it. Before a scaled row
// is begun, `ready(rows)` is asked whether the source's rows [0, rows) it covers are
// there (it may wait for them); false stops the scale with false.
template <class Acc, class Ready>
bool ScaleRows(CDibImage& source, CDibImage& target, const std::vector<Span>& across, const std::vector<Span>& down,
               const Part& part, int rowBegin, int rowEnd, const Ready& ready) {
  const int width = source.GetWidth();
  const std::size_t samples = static_cast<std::size_t>(part.columns) * 3;
  const std::size_t firstSample = static_cast<std::size_t>(part.firstColumn) * 3;
  const int scaledWidth = target.GetWidth();
  // One spare sum after the row, for the four-sum loads across.
  std::vector<Acc> sums(samples + 1), other(samples + 1);
  std::vector<BYTE> scratch(source.GetBitCount() == 24 ? 0 : static_cast<std::size_t>(width) * 3);
  const std::uint64_t divisor = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(source.GetHeight());
  const Divider divide(divisor);
  const std::uint64_t fullAcross = static_cast<std::uint64_t>(part.scaledWidth);
  const Acc fullDown = static_cast<Acc>(part.scaledHeight);
  // 24-bit rows are read in place, and their sums made in registers while the weights
  // fit the paired multiply; other depths are converted a row at a time.
  const bool paired = std::is_same_v<Acc, std::uint32_t> && scratch.empty() && fullDown <= kMaxPairedWeight;
  // Two rows across at once while the sums of a span's pixels add up below 2^31.
  int widestSpan = 1;
  for (const Span& a : across) widestSpan = std::max(widestSpan, a.last - a.first + 1);
  const bool inPairs = std::is_same_v<Acc, std::uint32_t> &&
                       std::uint64_t{255} * static_cast<std::uint64_t>(source.GetHeight()) *
                               static_cast<std::uint64_t>(widestSpan) <= INT32_MAX;
  const AcrossPair acrossPair(across, divisor, part.scaledWidth);
  std::vector<BYTE> spareRow(inPairs ? static_cast<std::size_t>(scaledWidth) * 3 : 0);
  std::vector<const BYTE*> rows;
  std::vector<std::uint32_t> weights;
  auto sumRow = [&](int j, std::vector<Acc>& out) {
    const Span& d = down[static_cast<std::size_t>(j)];
    auto weightOf = [&](int y) {
      return y == d.first ? static_cast<Acc>(d.firstWeight) : y == d.last ? static_cast<Acc>(d.lastWeight) : fullDown;
    };
    if constexpr (std::is_same_v<Acc, std::uint32_t>) {
      if (paired) {
        rows.clear();
        weights.clear();
        for (int y = d.first; y <= d.last; ++y) {
          rows.push_back(source.GetPixelAddress(part.firstColumn, y));
          weights.push_back(weightOf(y));
        }
        SumRowsPaired(rows.data(), weights.data(), static_cast<int>(rows.size()), samples, out.data());
        return;
      }
    }
    std::fill(out.begin(), out.end(), Acc{0});
    // A part of the columns at a time, so that its sums stay in the first-level cache
    // while the rows are added (a row of another depth is converted whole, once).
    const std::size_t step = scratch.empty() ? kColumnPart : samples;
    for (std::size_t c0 = 0; c0 < samples; c0 += step) {
      const std::size_t n = std::min(step, samples - c0);
      for (int y = d.first; y <= d.last; ++y) {
        AddWeighted(out.data() + c0, BgrRow(source, y, scratch) + firstSample + c0, n, weightOf(y));
      }
    }
  };
  for (int j = rowBegin; j < rowEnd; ++j) {
    if (!ready(down[static_cast<std::size_t>(j)].last + 1)) return false;
    sumRow(j, sums);
    if constexpr (std::is_same_v<Acc, std::uint32_t>) {
      if (inPairs) {
        // A last row alone is paired with itself, its second result thrown away.
        const bool two = j + 1 < rowEnd;
        if (two && !ready(down[static_cast<std::size_t>(j) + 1].last + 1)) return false;
        if (two) sumRow(j + 1, other);
        acrossPair(sums.data(), two ? other.data() : sums.data(), target.GetPixelAddress(0, j),
                   two ? target.GetPixelAddress(0, j + 1) : spareRow.data());
        j += two;
        continue;
      }
    }
    // Across: the whole-pixel middle of each span is added up plainly, the parts of
    // its two edge pixels weighted.
    const Acc* sum = sums.data();
    BYTE* out = target.GetPixelAddress(0, j);
    for (int k = 0; k < scaledWidth; ++k, out += 3) {
      const Span& a = across[static_cast<std::size_t>(k)];
      const Acc* first = sum + std::size_t(a.first) * 3;
      const std::uint64_t w0 = a.firstWeight;
      std::uint64_t b = w0 * first[0];
      std::uint64_t g = w0 * first[1];
      std::uint64_t r = w0 * first[2];
      if (a.last != a.first) {
        std::uint64_t mb = 0, mg = 0, mr = 0;
        const Acc* p = first + 3;
        const Acc* last = sum + std::size_t(a.last) * 3;
        for (; p < last; p += 3) {
          mb += p[0];
          mg += p[1];
          mr += p[2];
        }
        const std::uint64_t w1 = a.lastWeight;
        b += fullAcross * mb + w1 * last[0];
        g += fullAcross * mg + w1 * last[1];
        r += fullAcross * mr + w1 * last[2];
      }
      out[0] = divide(b);
      out[1] = divide(g);
      out[2] = divide(r);
    }
  }
  return true;
}

// Rows a scale of a picture still being decoded waits for beyond the ones it needs.
constexpr int kRowsPerWait = 256;

// Every source row is there.
constexpr auto kAllRows = [](int) { return true; };

// What the scales share: the checks, the target, the spans and the choice of sums. The
// target gets the part [x, x + w) x [y, y + h) of the picture scaled to scaledWidth x
// scaledHeight, each pixel exactly as the whole scale makes it. `scale(run, pixels)` is
// given run(begin, end, ready), which scales target rows [begin, end), and the number
// of source pixels the part covers.
template <class Scale>
BOOL ScalePartWith(CDibImage& source, CDibImage& target, int scaledWidth, int scaledHeight, int x, int y, int w,
                   int h, const Scale& scale) {
  if (!source.m_hBitmap || scaledWidth <= 0 || scaledHeight <= 0) return FALSE;
  const int bits = source.GetBitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
  if (scaledWidth > source.GetWidth() || scaledHeight > source.GetHeight()) return FALSE;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || w > scaledWidth - x || h > scaledHeight - y) return FALSE;
  if (!target.CreateReusing(w, h, 24)) return FALSE;
  std::vector<Span> across = Spans(source.GetWidth(), scaledWidth);
  std::vector<Span> down = Spans(source.GetHeight(), scaledHeight);
  across.erase(across.begin() + x + w, across.end());
  across.erase(across.begin(), across.begin() + x);
  down.erase(down.begin() + y + h, down.end());
  down.erase(down.begin(), down.begin() + y);
  const Part part{scaledWidth, scaledHeight, across.front().first, across.back().last - across.front().first + 1};
  for (Span& s : across) {
    s.first -= part.firstColumn;
    s.last -= part.firstColumn;
  }
  const std::int64_t pixels =
      std::int64_t{part.columns} * (std::int64_t{down.back().last} - down.front().first + 1);
  // A column's sum is at most 255 x the source height.
  const bool narrow = std::uint64_t{255} * static_cast<std::uint64_t>(source.GetHeight()) <= UINT32_MAX;
  auto run = [&](int begin, int end, const auto& ready) {
    return narrow ? ScaleRows<std::uint32_t>(source, target, across, down, part, begin, end, ready)
                  : ScaleRows<std::uint64_t>(source, target, across, down, part, begin, end, ready);
  };
  return scale(run, pixels) ? TRUE : FALSE;
}

// The rows of a scale shared by this thread and a second one, where it pays for its
// start: a part covering a megapixel of the source or more.
template <class Run>
void RunOnTwoThreads(const Run& run, int height, std::int64_t pixels, int threads) {
  if (threads >= 2 && height >= 2 && pixels >= (1 << 20)) {
    const int half = height / 2;
    std::thread other;
    try {
      other = std::thread([&] { run(half, height, kAllRows); });
    } catch (const std::system_error&) {
      run(half, height, kAllRows);  // no thread to be had: this one does both halves
    }
    run(0, half, kAllRows);
    if (other.joinable()) other.join();
  } else {
    run(0, height, kAllRows);
  }
}

}  // namespace

bool FitInside(int width, int height, int boxWidth, int boxHeight, int* scaledWidth, int* scaledHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  if (width <= boxWidth && height <= boxHeight) return false;
  if (std::int64_t{boxWidth} * height <= std::int64_t{boxHeight} * width) {
    *scaledWidth = boxWidth;
    *scaledHeight = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{height} * boxWidth / width));
  } else {
    *scaledHeight = boxHeight;
    *scaledWidth = static_cast<int>(std::max<std::int64_t>(1, std::int64_t{width} * boxHeight / height));
  }
  return true;
}

int ScalePercent(int width, int height, int scaledWidth, int scaledHeight) {
  const bool byWidth = width >= height;
  const std::int64_t from = byWidth ? width : height;
  const std::int64_t to = byWidth ? scaledWidth : scaledHeight;
  if (from <= 0) return 100;
  return static_cast<int>(std::max<std::int64_t>(1, (200 * to + from) / (2 * from)));
}

BOOL ScaleAreaAverage(CDibImage& source, CDibImage& target, int width, int height, int threads) {
  return ScaleAreaAveragePart(source, target, width, height, 0, 0, width, height, threads);
}

BOOL ScaleAreaAveragePart(CDibImage& source, CDibImage& target, int scaledWidth, int scaledHeight, int x, int y,
                          int width, int height, int threads) {
  return ScalePartWith(source, target, scaledWidth, scaledHeight, x, y, width, height,
                       [&](const auto& run, std::int64_t pixels) {
                         RunOnTwoThreads(run, height, pixels, threads);
                         return true;
                       });
}

BOOL ScaleAreaAverageAsRowsCome(CDibImage& source, CDibImage& target, int width, int height,
                                CRowProgress& progress) {
  return ScalePartWith(source, target, width, height, 0, 0, width, height, [&](const auto& run, std::int64_t) {
    // The rows are waited for kRowsPerWait at a time: a wait for each scaled row's few
    // rows wakes this thread (and costs the decoder a signal) some hundred times a
    // picture, which under Wine each go through its server.
    const int sourceHeight = source.GetHeight();
    int there = 0;
    return run(0, height, [&](int rows) {
      if (rows <= there) return true;
      there = std::min(sourceHeight, rows + kRowsPerWait);
      return progress.WaitForRows(there);
    });
  });
}

BOOL EnlargePart(CDibImage& source, CDibImage& target, int factor, int x, int y, int width, int height) {
  if (!source.m_hBitmap || factor < 1) return FALSE;
  const int bits = source.GetBitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
  const std::int64_t enlargedWidth = std::int64_t{source.GetWidth()} * factor;
  const std::int64_t enlargedHeight = std::int64_t{source.GetHeight()} * factor;
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > enlargedWidth - x || height > enlargedHeight - y)
    return FALSE;
  if (!target.CreateReusing(width, height, 24)) return FALSE;
  std::vector<BYTE> scratch(bits == 24 ? 0 : static_cast<std::size_t>(source.GetWidth()) * 3);
  const std::size_t bytes = static_cast<std::size_t>(width) * 3;
  int j = 0;
  while (j < height) {
    // One row of the part from source row sy, then copied for the rest of its square.
    const int sy = static_cast<int>((std::int64_t{y} + j) / factor);
    const int repeat = static_cast<int>(std::min<std::int64_t>(height - j, std::int64_t{sy + 1} * factor - y - j));
    const BYTE* in = BgrRow(source, sy, scratch);
    BYTE* out = target.GetPixelAddress(0, j);
    int sx = x / factor;
    int left = factor - x % factor;  // screen pixels of source pixel sx still to come
    for (int k = 0; k < width; ++k, out += 3) {
      const BYTE* p = in + std::size_t(sx) * 3;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      if (--left == 0) {
        ++sx;
        left = factor;
      }
    }
    const BYTE* first = target.GetPixelAddress(0, j);
    for (int r = 1; r < repeat; ++r) std::memcpy(target.GetPixelAddress(0, j + r), first, bytes);
    j += repeat;
  }
  return TRUE;
}
