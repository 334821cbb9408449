#include "effects/tunnel_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

BYTE CTunnelEffect::Shade(int c, double f) {
  const int value = static_cast<int>(((255 - c) * f) * 0.25 + c);
  return static_cast<BYTE>(value < 0 ? 0 : value);
}

CTunnelEffect::CTunnelEffect(HWND hWnd, CDibImage* pImage)
    : CEffect(hWnd, pImage), m_nFrame(0) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  m_pSource.reset(new BYTE[pixels * 3]());
  CopyPicture(m_pSource.get());
  if (pixels == 0) return;

  const int cx = w / 2;
  const int cy = h / 2;
  // One table per distinct brightness factor, keyed by the factor's bits.
  std::map<double, std::uint32_t> tableOf;
  auto table = [&](double f) {
    auto found = tableOf.find(f);
    if (found != tableOf.end()) return found->second;
    const auto number = static_cast<std::uint32_t>(tableOf.size());
    tableOf.emplace(f, number);
    for (int c = 0; c < 256; ++c) m_tables.push_back(Shade(c, f));
    return number;
  };
  // The centre is white: the table of the largest factor.
  const std::uint32_t white = table(4.0);

  struct Texel {
    std::uint32_t column;  // (u mod w) x 3
    std::uint32_t shade;   // offset of its brightness table
    int angle;             // angle term + 125
  };
  std::vector<Texel> texels(pixels);
  std::size_t i = 0;
  for (int y = 0; y < h; ++y) {
    const int dy = y - cy;
    for (int x = 0; x < w; ++x, ++i) {
      const int dx = x - cx;
      if (dx == 0 && dy == 0) {
        texels[i] = Texel{0, white * 256u, 125};
        continue;
      }
      // The squared distance in 64 bits: no overflow for any picture.
      const double r = std::sqrt(static_cast<double>(static_cast<std::int64_t>(dx) * dx +
                                                     static_cast<std::int64_t>(dy) * dy));
      const int u = static_cast<int>((400.0 / r) * 40.0);
      const int a = static_cast<int>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * -40.0);
      double f = static_cast<double>(u) / static_cast<double>(w) - 1.0;
      if (f > 4.0) f = 4.0;
      texels[i] = Texel{static_cast<std::uint32_t>(u % w) * 3, table(f) * 256u, a + 125};
    }
  }
  // The pixels grouped by angle term: a group reads one row of the texture.
  if (!CanWrite()) return;
  std::vector<std::size_t> count(kAngleTerms + 1, 0);
  for (const Texel& t : texels) ++count[t.angle + 1];
  for (int a = 0; a < kAngleTerms; ++a) count[a + 1] += count[a];
  m_groupStart.assign(count.begin(), count.end());
  m_pixels.resize(pixels);
  i = 0;
  for (int y = 0; y < h; ++y) {
    const auto row = static_cast<std::uint32_t>(Row(y) - m_pImage->m_pBits);
    for (int x = 0; x < w; ++x, ++i) {
      const Texel& t = texels[i];
      m_pixels[count[t.angle]++] = Pixel{row + static_cast<std::uint32_t>(x) * 3, t.column, t.shade};
    }
  }
}

int CTunnelEffect::Step() {
  m_nFrame += 1;
  const int n = m_nFrame;
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (w <= 0 || h <= 0 || !CanWrite()) return 1;

  const BYTE* src = m_pSource.get();
  const BYTE* tables = m_tables.data();
  BYTE* bits = m_pImage->m_pBits;
  const Pixel* pixel = m_pixels.data();
  for (int a = 0; a < kAngleTerms; ++a) {
    // v = |n - angle term|; the group's texture row is v mod h.
    const long long v = std::llabs(static_cast<long long>(n) - (a - 125));
    const BYTE* row = src + static_cast<std::size_t>(v % h) * w * 3;
    for (const Pixel* end = m_pixels.data() + m_groupStart[a + 1]; pixel < end; ++pixel) {
      const BYTE* s = row + pixel->column;
      const BYTE* shade = tables + pixel->shade;
      BYTE* out = bits + pixel->output;
      out[0] = shade[s[0]];
      out[1] = shade[s[1]];
      out[2] = shade[s[2]];
    }
  }
  return 1;
}
