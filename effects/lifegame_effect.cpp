#include "effects/lifegame_effect.h"

#include <algorithm>

namespace {

constexpr double kDiagonal = 0.7071135624381276;
constexpr double kScale = 0.00392156862745098;
// Rows swept together as one wavefront.
constexpr int kBand = 6;

// The rule, from the weighted sum's parts: the direct row (left + right + centre) as
// an integer, and the rows above and below each as (diagonals) x K + direct.
inline BYTE Rule(int c, int across, double above, double below) {
  const double s = ((static_cast<double>(across) + above) + below) * kScale;
  double next;
  if (s < 3.1414)
    next = c + (s * 5.0 - 10.707);
  else
    next = c + (4.1414 - s) * 5.0;
  if (next < 0) return 0;
  if (next > 255) return 255;
  return static_cast<BYTE>(static_cast<int>(next + 0.5));
}

}  // namespace

CLifeGameEffect::CLifeGameEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage) {
  const std::size_t pixels =
      static_cast<std::size_t>(std::max(m_nWidth, 0)) * static_cast<std::size_t>(std::max(m_nHeight, 0));
  m_pCells.reset(new BYTE[pixels * 3]());
  CopyPicture(m_pCells.get());
  for (int i = 0; i < 511; ++i) m_diagonal[i] = i * kDiagonal;
}

CLifeGameEffect::~CLifeGameEffect() {
  if (IsRunning()) Stop();
}

double CLifeGameEffect::NeighbourSum(const BYTE* p) const {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(m_nWidth) * 3;
  const BYTE* up = p - row;
  const BYTE* down = p + row;
  return (p[-3] + p[3] + p[0]) + ((up[-3] + up[3]) * kDiagonal + up[0]) +
         ((down[-3] + down[3]) * kDiagonal + down[0]);
}

int CLifeGameEffect::NextValue(const BYTE* p) const {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(m_nWidth) * 3;
  const BYTE* up = p - row;
  const BYTE* down = p + row;
  return Rule(p[0], p[-3] + p[3] + p[0], m_diagonal[up[-3] + up[3]] + up[0],
              m_diagonal[down[-3] + down[3]] + down[0]);
}

int CLifeGameEffect::Step() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (w <= 0 || h <= 0 || !CanWrite()) return 1;
  if (w >= 3 && h >= 3) {
    for (int first = 1; first <= h - 2; first += kBand)
      SweepBand(first, std::min(kBand, h - 1 - first));
  }
  WritePicture(m_pCells.get());
  return 1;
}

// Cell (j, first + k) is visited at step j + 2k: by then the row above has reached
// j + 1 and the row below is still at j - 2 or before, as in a plain sweep.
void CLifeGameEffect::SweepBand(int first, int rows) {
  const int w = m_nWidth;
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) * 3;
  const double* diagonal = m_diagonal;
  const int lastStep = (w - 2) + 2 * (rows - 1);
  for (int t = 1; t <= lastStep; ++t) {
    for (int k = 0; k < rows; ++k) {
      const int j = t - 2 * k;
      if (j < 1) break;
      if (j > w - 2) continue;
      BYTE* p = m_pCells.get() + (first + k) * stride + j * 3;
      for (int channel = 0; channel < 3; ++channel, ++p) {
        const BYTE* up = p - stride;
        const BYTE* down = p + stride;
        *p = Rule(p[0], p[-3] + p[3] + p[0], diagonal[up[-3] + up[3]] + up[0],
                  diagonal[down[-3] + down[3]] + down[0]);
      }
    }
  }
}
