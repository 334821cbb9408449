#include "effects/ripple_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

CRippleEffect::CRippleEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage), m_nPhase(1) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  m_pSource.reset(new BYTE[pixels * 3]());
  CopyPicture(m_pSource.get());
  if (pixels == 0) return;

  const int cx = w / 2;
  const int cy = h / 2;
  // Distinct squared distances, numbered in increasing order.
  const int maxDx = std::max(cx, w - 1 - cx);
  const int maxDy = std::max(cy, h - 1 - cy);
  const std::size_t squares = static_cast<std::size_t>(maxDx) * maxDx +
                              static_cast<std::size_t>(maxDy) * maxDy + 1;
  std::vector<std::uint32_t> indexOfSquare(squares, 0);
  std::vector<bool> present(squares, false);
  for (int dy = 0; dy <= maxDy; ++dy)
    for (int dx = 0; dx <= maxDx; ++dx) present[static_cast<std::size_t>(dx) * dx + dy * dy] = true;
  for (std::size_t s = 0; s < squares; ++s) {
    if (!present[s]) continue;
    indexOfSquare[s] = static_cast<std::uint32_t>(m_distances.size());
    m_distances.push_back(std::sqrt(static_cast<double>(static_cast<int>(s))));
  }
  m_wave.resize(m_distances.size());

  m_directions.resize(pixels);
  m_distanceIndex.resize(pixels);
  std::size_t i = 0;
  for (int y = 0; y < h; ++y) {
    const int dy = y - cy;
    for (int x = 0; x < w; ++x, ++i) {
      const int dx = x - cx;
      const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      m_directions[i] = Direction{std::cos(theta), std::sin(theta)};
      m_distanceIndex[i] = indexOfSquare[static_cast<std::size_t>(dx * dx + dy * dy)];
    }
  }
}

CRippleEffect::~CRippleEffect() {
  if (IsRunning()) Stop();
}

int CRippleEffect::Step() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  const int cx = w / 2;
  const int cy = h / 2;
  const int p = m_nPhase;
  m_nPhase += 1;
  if (w <= 0 || h <= 0 || !CanWrite()) return 1;

  for (std::size_t k = 0; k < m_distances.size(); ++k)
    m_wave[k] = std::sin((m_distances[k] - p) * 0.5555555555555556) * 4.0;

  const BYTE* src = m_pSource.get();
  const Direction* direction = m_directions.data();
  const std::uint32_t* distance = m_distanceIndex.data();
  const double* wave = m_wave.data();
  for (int y = 0; y < h; ++y) {
    BYTE* out = Row(y);
    for (int x = 0; x < w; ++x, ++direction, ++distance, out += 3) {
      int sx = x;
      int sy = y;
      if (x != cx || y != cy) {
        const double a = wave[*distance];
        sx = x + static_cast<int>(a * direction->cosine);
        sy = y + static_cast<int>(a * direction->sine);
      }
      if (static_cast<unsigned>(sx) < static_cast<unsigned>(w) &&
          static_cast<unsigned>(sy) < static_cast<unsigned>(h)) {
        const BYTE* s = src + (static_cast<std::size_t>(sy) * w + sx) * 3;
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
      } else {
        out[0] = out[1] = out[2] = 0;
      }
    }
  }
  return 1;
}
