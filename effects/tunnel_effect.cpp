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
    : CEffect(hWnd, pImage), m_nFrame(0), m_rowOffsets(kAngleTerms) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  m_pSource.reset(new BYTE[pixels * 3]());
  CopyPicture(m_pSource.get());
  if (pixels == 0) return;

  const int cx = w / 2;
  const int cy = h / 2;
  // One table per distinct brightness factor, keyed by the factor's bits.
  std::map<double, std::uint16_t> tableOf;
  auto table = [&](double f) {
    auto found = tableOf.find(f);
    if (found != tableOf.end()) return found->second;
    const auto number = static_cast<std::uint16_t>(tableOf.size());
    tableOf.emplace(f, number);
    for (int c = 0; c < 256; ++c) m_tables.push_back(Shade(c, f));
    return number;
  };
  // The centre is white: the table of the largest factor.
  const std::uint16_t white = table(4.0);

  m_texels.resize(pixels);
  std::size_t i = 0;
  for (int y = 0; y < h; ++y) {
    const int dy = y - cy;
    for (int x = 0; x < w; ++x, ++i) {
      const int dx = x - cx;
      if (dx == 0 && dy == 0) {
        m_texels[i] = Texel{0, white, 125};
        continue;
      }
      // The squared distance in 64 bits: no overflow for any picture.
      const double r = std::sqrt(static_cast<double>(static_cast<std::int64_t>(dx) * dx +
                                                     static_cast<std::int64_t>(dy) * dy));
      const int u = static_cast<int>((400.0 / r) * 40.0);
      const int a = static_cast<int>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * -40.0);
      double f = static_cast<double>(u) / static_cast<double>(w) - 1.0;
      if (f > 4.0) f = 4.0;
      m_texels[i] = Texel{static_cast<std::uint32_t>(u % w) * 3, table(f),
                          static_cast<std::uint8_t>(a + 125)};
    }
  }
}

CTunnelEffect::~CTunnelEffect() {
  if (IsRunning()) Stop();
}

int CTunnelEffect::Step() {
  m_nFrame += 1;
  const int n = m_nFrame;
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (w <= 0 || h <= 0 || !CanWrite()) return 1;

  for (int a = -125; a <= 125; ++a) {
    const long long v = std::llabs(static_cast<long long>(n) - a);
    m_rowOffsets[a + 125] = static_cast<std::size_t>(v % h) * w * 3;
  }
  const BYTE* src = m_pSource.get();
  const BYTE* tables = m_tables.data();
  const std::size_t* rows = m_rowOffsets.data();
  const Texel* texel = m_texels.data();
  for (int y = 0; y < h; ++y) {
    BYTE* out = Row(y);
    for (int x = 0; x < w; ++x, ++texel, out += 3) {
      const BYTE* s = src + rows[texel->angle] + texel->columnOffset;
      const BYTE* shade = tables + static_cast<std::size_t>(texel->table) * 256;
      out[0] = shade[s[0]];
      out[1] = shade[s[1]];
      out[2] = shade[s[2]];
    }
  }
  return 1;
}
