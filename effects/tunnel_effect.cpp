#include "effects/tunnel_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// How close (in radians) a pixel's angle may come to one where the angle term
// changes before the term is taken from atan2 itself. The comparisons below are off
// by a few units in the last place (about 1e-15 radians), atan2 by one.
constexpr double kMargin = 1e-9;
// The palette holds at most this many depths, and takes at most an eighth of the
// picture's bytes.
constexpr int kMostPaletteDepths = 256;

// The term of the plain arithmetic: trunc (atan2 (dy, dx) x -40).
int AngleTerm(long long dx, long long dy) {
  return static_cast<int>(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * -40.0);
}

// Cosines and sines of the directions where floor (40 theta) changes (j / 40) and
// where floor (40 (pi - theta)) changes (pi - j / 40), theta in 0..pi/2.
struct Directions {
  double turnCos[64], turnSin[64];
  double backCos[64], backSin[64];  // for j = 62..125, at j - 62
  Directions() {
    for (int j = 0; j < 64; ++j) {
      turnCos[j] = std::cos(j / 40.0);
      turnSin[j] = std::sin(j / 40.0);
      backCos[j] = std::cos(kPi - (j + 62) / 40.0);
      backSin[j] = std::sin(kPi - (j + 62) / 40.0);
    }
  }
};

const Directions& TheDirections() {
  static const Directions directions;
  return directions;
}

}  // namespace

BYTE CTunnelEffect::Shade(int c, double f) {
  const int value = static_cast<int>(((255 - c) * f) * 0.25 + c);
  return static_cast<BYTE>(value < 0 ? 0 : value);
}

CTunnelEffect::CTunnelEffect(HWND hWnd, CDibImage* pImage) : CEffect(hWnd, pImage), m_nFrame(0) {
  const int w = std::max(m_nWidth, 0);
  const int h = std::max(m_nHeight, 0);
  // Filled by the set-up, on the worker.
  m_pSource.reset(new BYTE[static_cast<std::size_t>(w) * h * 3]);
  m_nQuadrantWidth = std::max(w / 2, w - 1 - w / 2) + 1;
  const int quadrantHeight = std::max(h / 2, h - 1 - h / 2) + 1;
  if (w > 0 && h > 0) m_pQuadrant.reset(new Entry[static_cast<std::size_t>(m_nQuadrantWidth) * quadrantHeight]);
  const long long paletteBytes = static_cast<long long>(w) * h * 3 / 8;
  m_nPaletteDepths = static_cast<int>(std::min<long long>(kMostPaletteDepths, paletteBytes / (256 * 4)));
  // The least depth of the picture is the one of its farthest pixel from the centre.
  const long long far2 = static_cast<long long>(m_nQuadrantWidth - 1) * (m_nQuadrantWidth - 1) +
                         static_cast<long long>(quadrantHeight - 1) * (quadrantHeight - 1);
  if (w > 0 && h > 0 && far2 > 0)
    m_nPaletteFirst = static_cast<int>((400.0 / std::sqrt(static_cast<double>(far2))) * 40.0);
  m_pPalette.reset(new std::uint32_t[static_cast<std::size_t>(m_nPaletteDepths) * 256]);
}

bool CTunnelEffect::Prepare() {
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (!CopyPicture(m_pSource.get())) return false;
  if (w <= 0 || h <= 0) return true;
  m_exact.clear();
  const int quadrantHeight = std::max(h / 2, h - 1 - h / 2) + 1;
  for (int dy = 0; dy < quadrantHeight; ++dy) {
    if (dy % 16 == 0 && SetUpInterrupted()) return false;
    BuildQuadrantRow(dy);
  }
  return true;
}

void CTunnelEffect::BuildQuadrantRow(int dy) {
  const Directions& d = TheDirections();
  const int w = m_nWidth;
  Entry* row = m_pQuadrant.get() + static_cast<std::size_t>(dy) * m_nQuadrantWidth;
  // Walking out from q = 0 (theta = pi/2) the angle falls: the turn falls, the back
  // turn rises. side (cos, sin) = r sin (theta - direction): positive above it.
  int turn = 62;
  int back = 62;
  const double y = dy;
  for (int q = 0; q < m_nQuadrantWidth; ++q) {
    const double x = q;
    const long long d2 = static_cast<long long>(q) * q + static_cast<long long>(dy) * dy;
    Entry& e = row[q];
    if (d2 == 0) {  // the centre is white
      e = Entry{kWhite, 0, 0};
      continue;
    }
    const double r = std::sqrt(static_cast<double>(d2));
    const int u = static_cast<int>((400.0 / r) * 40.0);
    // White from f = u / w - 1 = 4 on: u >= 5 w.
    const std::uint16_t depth = static_cast<long long>(u) >= 5LL * w ? kWhite : static_cast<std::uint16_t>(u);
    auto side = [&](double c, double s) { return y * c - x * s; };
    while (turn > 0 && side(d.turnCos[turn], d.turnSin[turn]) < 0) --turn;
    while (back < 125 && side(d.backCos[back + 1 - 62], d.backSin[back + 1 - 62]) <= 0) ++back;
    const double margin = kMargin * r;
    const bool nearChange = std::fabs(side(d.turnCos[turn], d.turnSin[turn])) <= margin ||
                      (turn < 63 && std::fabs(side(d.turnCos[turn + 1], d.turnSin[turn + 1])) <= margin) ||
                      std::fabs(side(d.backCos[back - 62], d.backSin[back - 62])) <= margin ||
                      (back < 125 && std::fabs(side(d.backCos[back + 1 - 62], d.backSin[back + 1 - 62])) <= margin);
    e = Entry{depth, static_cast<std::uint8_t>(turn), static_cast<std::uint8_t>(back - 62)};
    if (nearChange && depth != kWhite) {
      e.depth |= kExact;
      ExactTerms t{static_cast<std::uint32_t>(&e - m_pQuadrant.get()), {}};
      t.term[0] = static_cast<std::int8_t>(AngleTerm(q, dy));
      t.term[1] = static_cast<std::int8_t>(AngleTerm(q, -dy));
      t.term[2] = static_cast<std::int8_t>(AngleTerm(-q, dy));
      t.term[3] = static_cast<std::int8_t>(AngleTerm(-q, -dy));
      m_exact.push_back(t);
    }
  }
}

std::uint32_t CTunnelEffect::Colour(int depth, int term, const std::size_t* rowOfTerm) const {
  const int w = m_nWidth;
  const int column = depth < w ? depth : depth % w;
  const BYTE* texel = m_pSource.get() + rowOfTerm[term] + static_cast<std::size_t>(column) * 3;
  const double f = static_cast<double>(depth) / static_cast<double>(w) - 1.0;  // below 4: not white
  return Shade(texel[0], f) | static_cast<std::uint32_t>(Shade(texel[1], f)) << 8 |
         static_cast<std::uint32_t>(Shade(texel[2], f)) << 16;
}

std::uint32_t CTunnelEffect::SpecialColour(std::uint16_t depth, std::uint32_t index, int corner, int term,
                                           const std::size_t* rowOfTerm) const {
  if ((depth & ~kExact) == kWhite) return 0xFFFFFF;
  if (depth & kExact) {
    const auto found = std::lower_bound(m_exact.begin(), m_exact.end(), index,
                                        [](const ExactTerms& t, std::uint32_t i) { return t.index < i; });
    term = found->term[corner];
  }
  return Colour(depth & ~kExact, term, rowOfTerm);
}

void CTunnelEffect::BuildPalette(const std::size_t* rowOfTerm) {
  const int w = m_nWidth;
  const BYTE* src = m_pSource.get();
  // Depths from 5 w on are white and never looked up.
  const int end = static_cast<int>(std::min<long long>(m_nPaletteFirst + m_nPaletteDepths, 5LL * w));
  for (int u = m_nPaletteFirst; u < end; ++u) {
    const BYTE* column = src + static_cast<std::size_t>(u % w) * 3;
    BYTE shade[256];
    const double f = static_cast<double>(u) / static_cast<double>(w) - 1.0;  // below 4
    for (int c = 0; c < 256; ++c) shade[c] = Shade(c, f);
    std::uint32_t* cells = m_pPalette.get() + (static_cast<std::size_t>(u - m_nPaletteFirst) << 8) + 128;
    for (int a = -125; a <= 125; ++a) {
      const BYTE* texel = column + rowOfTerm[a];
      cells[a] = shade[texel[0]] | static_cast<std::uint32_t>(shade[texel[1]]) << 8 |
                 static_cast<std::uint32_t>(shade[texel[2]]) << 16;
    }
  }
}

template <bool kUp, bool kDown>
void CTunnelEffect::RenderRows(int dy, const std::size_t* rowOfTerm) const {
  const int w = m_nWidth;
  const int cx = w / 2;
  const int cy = m_nHeight / 2;
  const std::uint32_t first = static_cast<std::uint32_t>(dy) * static_cast<std::uint32_t>(m_nQuadrantWidth);
  const Entry* entries = m_pQuadrant.get() + first;
  const std::uint32_t* palette = m_pPalette.get() + 128;
  const int firstDepth = m_nPaletteFirst;
  const auto depths = static_cast<unsigned>(m_nPaletteDepths);
  BYTE* up = kUp ? Row(cy - dy) : nullptr;
  BYTE* down = kDown ? Row(cy + dy) : nullptr;
  // Each pixel is written as four bytes, the fourth overwritten by the next pixel; a
  // row's last pixel as three. Above the centre the terms are turn and backTurn + 62,
  // below it their negatives.
  auto put = [&](const Entry& e, std::uint32_t index, int term, int upCorner, int downCorner, std::size_t bytes) {
    const auto depth = static_cast<unsigned>(e.depth - firstDepth);
    if (depth < depths) {
      const std::uint32_t* cells = palette + (static_cast<std::size_t>(depth) << 8);
      if (kUp) std::memcpy(up, cells + term, bytes);
      if (kDown) std::memcpy(down, cells - term, bytes);
    } else {
      if (kUp) {
        const std::uint32_t colour = SpecialColour(e.depth, index, upCorner, term, rowOfTerm);
        std::memcpy(up, &colour, bytes);
      }
      if (kDown) {
        const std::uint32_t colour = SpecialColour(e.depth, index, downCorner, -term, rowOfTerm);
        std::memcpy(down, &colour, bytes);
      }
    }
    if (kUp) up += 3;
    if (kDown) down += 3;
  };
  // Corners as in ExactTerms.
  for (int q = cx; q > 0; --q) put(entries[q], first + q, entries[q].backTurn + 62, 3, 2, 4);
  for (int q = 0; q < w - cx - 1; ++q) put(entries[q], first + q, entries[q].turn, 1, 0, 4);
  put(entries[w - cx - 1], first + (w - cx - 1), entries[w - cx - 1].turn, 1, 0, 3);
}

int CTunnelEffect::Step() {
  m_nFrame += 1;
  const int n = m_nFrame;
  const int w = m_nWidth;
  const int h = m_nHeight;
  if (!SetUp() || w <= 0 || h <= 0 || !CanWrite()) return 1;
  // This frame's texture row of each angle term a: |n - a| mod h, as a byte offset.
  std::size_t rows[251];
  for (int a = -125; a <= 125; ++a)
    rows[a + 125] = static_cast<std::size_t>(std::llabs(static_cast<long long>(n) - a) % h) * w * 3;
  BuildPalette(rows + 125);
  const int cy = h / 2;
  // Row cy + dy mirrors row cy - dy: one pass over the quadrant row draws both.
  const int below = h - 1 - cy;
  RenderRows<false, true>(0, rows + 125);
  for (int dy = 1; dy <= std::min(cy, below); ++dy) RenderRows<true, true>(dy, rows + 125);
  for (int dy = below + 1; dy <= cy; ++dy) RenderRows<true, false>(dy, rows + 125);
  return 1;
}
