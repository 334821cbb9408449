#include "image/scale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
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

// The rounded quotient of a sum of weighted samples by the sum of the weights (halves
// rounded up), with one multiplication by the reciprocal and a correction instead of a
// division.
struct Divider {
  explicit Divider(std::uint64_t d) : divisor(d), half(d / 2), reciprocal(1.0 / static_cast<double>(d)) {}
  BYTE operator()(std::uint64_t sum) const {
    const std::uint64_t t = sum + half;
    std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(t) * reciprocal);
    if (q * divisor > t) {
      --q;
    } else if ((q + 1) * divisor <= t) {
      ++q;
    }
    return static_cast<BYTE>(q > 255 ? 255 : q);
  }
  std::uint64_t divisor;
  std::uint64_t half;
  double reciprocal;
};

// Samples of a row whose sums are added up together: 16 KB of 32-bit sums.
constexpr std::size_t kColumnPart = 4096;

// sums[i] += weight x row[i]; the two never overlap, which lets the compiler use vectors.
template <class Acc>
void AddWeighted(Acc* __restrict sums, const BYTE* __restrict row, std::size_t n, Acc weight) {
  for (std::size_t i = 0; i < n; ++i) sums[i] += weight * row[i];
}

// Scaled rows [rowBegin, rowEnd): the source rows of each are added up column by column
// with their vertical weights (Acc holds 255 x the source height), then each sum row is
// averaged across.
template <class Acc>
void ScaleRows(CDibImage& source, CDibImage& target, const std::vector<Span>& across, const std::vector<Span>& down,
               int rowBegin, int rowEnd) {
  const int width = source.GetWidth();
  const std::size_t samples = static_cast<std::size_t>(width) * 3;
  const int scaledWidth = target.GetWidth();
  std::vector<Acc> sums(samples);
  std::vector<BYTE> scratch(source.GetBitCount() == 24 ? 0 : samples);
  const Divider divide(static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(source.GetHeight()));
  const std::uint64_t fullAcross = static_cast<std::uint64_t>(scaledWidth);
  const Acc fullDown = static_cast<Acc>(target.GetHeight());
  for (int j = rowBegin; j < rowEnd; ++j) {
    const Span& d = down[static_cast<std::size_t>(j)];
    std::fill(sums.begin(), sums.end(), Acc{0});
    // A part of the columns at a time, so that its sums stay in the first-level cache
    // while the rows are added (a row of another depth is converted whole, once).
    const std::size_t part = scratch.empty() ? kColumnPart : samples;
    for (std::size_t c0 = 0; c0 < samples; c0 += part) {
      const std::size_t n = std::min(part, samples - c0);
      for (int y = d.first; y <= d.last; ++y) {
        const Acc weight = y == d.first ? static_cast<Acc>(d.firstWeight)
                           : y == d.last ? static_cast<Acc>(d.lastWeight)
                                         : fullDown;
        AddWeighted(sums.data() + c0, BgrRow(source, y, scratch) + c0, n, weight);
      }
    }
    BYTE* out = target.GetPixelAddress(0, j);
    const Acc* s = sums.data();
    for (int k = 0; k < scaledWidth; ++k, out += 3) {
      const Span& a = across[static_cast<std::size_t>(k)];
      const Acc* first = s + std::size_t(a.first) * 3;
      const std::uint64_t w0 = a.firstWeight;
      std::uint64_t b = w0 * first[0], g = w0 * first[1], r = w0 * first[2];
      if (a.last != a.first) {
        std::uint64_t mb = 0, mg = 0, mr = 0;
        const Acc* p = first + 3;
        const Acc* last = s + std::size_t(a.last) * 3;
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
  if (!source.m_hBitmap || width <= 0 || height <= 0) return FALSE;
  const int bits = source.GetBitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return FALSE;
  const int sourceWidth = source.GetWidth();
  const int sourceHeight = source.GetHeight();
  if (width > sourceWidth || height > sourceHeight) return FALSE;
  if (!target.CreateReusing(width, height, 24)) return FALSE;
  const std::vector<Span> across = Spans(sourceWidth, width);
  const std::vector<Span> down = Spans(sourceHeight, height);
  // A column's sum is at most 255 x the source height.
  const bool narrow = std::uint64_t{255} * static_cast<std::uint64_t>(sourceHeight) <= UINT32_MAX;
  auto run = [&](int begin, int end) {
    if (narrow) {
      ScaleRows<std::uint32_t>(source, target, across, down, begin, end);
    } else {
      ScaleRows<std::uint64_t>(source, target, across, down, begin, end);
    }
  };
  // A second thread only where it pays for its start: a picture of a megapixel or more.
  if (threads >= 2 && height >= 2 && std::int64_t{sourceWidth} * sourceHeight >= (1 << 20)) {
    const int half = height / 2;
    std::thread other;
    try {
      other = std::thread([&] { run(half, height); });
    } catch (const std::system_error&) {
      run(half, height);  // no thread to be had: this one does both halves
    }
    run(0, half);
    if (other.joinable()) other.join();
  } else {
    run(0, height);
  }
  return TRUE;
}
