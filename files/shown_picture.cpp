#include "files/shown_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/scale.h"

namespace {

// The levels above 100 %: whole multiples, so that every picture pixel is a square of
// the same size.
constexpr int kEnlargements[] = {2, 3, 4, 6, 8, 12, 16};
// The levels below 100 % (as divisors after 3/4), down to the one that fits kSmallestBox.
constexpr int kReductions[] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512};
constexpr int kSmallestBox = 64;
// No level makes a side longer than this (the shown sizes and pans stay in an int).
constexpr std::int64_t kLongestSide = std::int64_t{1} << 28;

}  // namespace

void CShownPicture::SetFitLarge(bool on) { m_bFitLarge = on; }

void CShownPicture::SetFitBox(int width, int height) {
  if (width == m_nBoxWidth && height == m_nBoxHeight) return;
  m_nBoxWidth = std::max(0, width);
  m_nBoxHeight = std::max(0, height);
  UpdateShownSize();
  ClampPan();
}

ViewOptions CShownPicture::ReadOptions(bool turnByExif) const {
  ViewOptions options;
  options.turnByExif = turnByExif;
  const bool kept = m_bKeepZoom && m_bChosen;
  if (kept ? m_mode == Mode::kFitted : (m_bFitLarge || m_bFullScreen)) {
    options.fitWidth = m_nBoxWidth;
    options.fitHeight = m_nBoxHeight;
  }
  return options;
}

void CShownPicture::NewPicture(CDibImage* picture, bool fittedMade) {
  // The centre of the client as a fraction of the picture shown before, for KeepZoom.
  const double relX = m_nShownWidth > 0 ? (m_nPanX + std::min(m_nClientWidth, m_nShownWidth) / 2.0) / m_nShownWidth : 0;
  const double relY =
      m_nShownHeight > 0 ? (m_nPanY + std::min(m_nClientHeight, m_nShownHeight) / 2.0) / m_nShownHeight : 0;
  const bool keep = m_bKeepZoom && m_bChosen && m_pPicture;
  const double factor = m_level.factor;
  ++m_nGeneration;
  m_partKey = PartKey{};
  if (!picture || !picture->m_hBitmap || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) {
    m_pPicture = nullptr;
    m_nWidth = m_nHeight = m_nShownWidth = m_nShownHeight = m_nPanX = m_nPanY = 0;
    m_mode = Mode::kActual;
    m_bChosen = false;
    return;
  }
  m_pPicture = picture;
  m_nWidth = picture->GetWidth();
  m_nHeight = picture->GetHeight();
  m_nFittedGeneration = fittedMade ? m_nGeneration : 0;
  if (keep) {
    // The same level (a fitted one stays fitted), with the client's centre on the same
    // relative point of the new picture.
    if (m_mode == Mode::kLevel) m_level = LevelOf(factor);
    UpdateShownSize();
    m_nPanX = static_cast<int>(std::lround(relX * m_nShownWidth - m_nClientWidth / 2.0));
    m_nPanY = static_cast<int>(std::lround(relY * m_nShownHeight - m_nClientHeight / 2.0));
    ClampPan();
    return;
  }
  m_bChosen = false;
  m_mode = (m_bFitLarge || m_bFullScreen) ? Mode::kFitted : Mode::kActual;
  m_nPanX = m_nPanY = 0;
  UpdateShownSize();
  ClampPan();
}

void CShownPicture::Clear() {
  m_pPicture = nullptr;
  m_nWidth = m_nHeight = m_nShownWidth = m_nShownHeight = m_nPanX = m_nPanY = 0;
  m_mode = Mode::kActual;
  m_bChosen = false;
  ++m_nGeneration;
  m_fitted.Release();
  m_part.Release();
  m_partKey = PartKey{};
}

void CShownPicture::SetClient(int width, int height) {
  m_nClientWidth = std::max(0, width);
  m_nClientHeight = std::max(0, height);
  ClampPan();
}

CShownPicture::Level CShownPicture::LevelOf(double factor) const {
  Level level;
  level.factor = factor;
  if (factor >= 1.0) {
    const std::int64_t m = std::max<std::int64_t>(1, std::llround(factor));
    level.width = static_cast<int>(std::min(kLongestSide, m_nWidth * m));
    level.height = static_cast<int>(std::min(kLongestSide, m_nHeight * m));
    level.factor = static_cast<double>(m);
  } else {
    level.width = static_cast<int>(std::clamp<std::int64_t>(std::llround(m_nWidth * factor), 1, m_nWidth));
    level.height = static_cast<int>(std::clamp<std::int64_t>(std::llround(m_nHeight * factor), 1, m_nHeight));
  }
  return level;
}

CShownPicture::Level CShownPicture::FittedLevel() const {
  Level level{1.0, m_nWidth, m_nHeight};
  int w = 0, h = 0;
  if (FitInside(m_nWidth, m_nHeight, m_nBoxWidth, m_nBoxHeight, &w, &h)) {
    level.width = w;
    level.height = h;
    level.factor = static_cast<double>(w) / m_nWidth;
  }
  return level;
}

std::vector<CShownPicture::Level> CShownPicture::Ladder() const {
  std::vector<Level> ladder;
  if (!m_pPicture) return ladder;
  Level smallest{1.0, m_nWidth, m_nHeight};
  int w = 0, h = 0;
  if (FitInside(m_nWidth, m_nHeight, kSmallestBox, kSmallestBox, &w, &h)) {
    smallest = Level{static_cast<double>(w) / m_nWidth, w, h};
  }
  ladder.push_back(smallest);
  auto add = [&](const Level& level) {
    if (level.width >= smallest.width && level.height >= smallest.height) ladder.push_back(level);
  };
  add(LevelOf(0.75));
  for (int d : kReductions) add(LevelOf(1.0 / d));
  if (m_nBoxWidth > 0 && m_nBoxHeight > 0) add(FittedLevel());
  add(Level{1.0, m_nWidth, m_nHeight});
  for (int m : kEnlargements) {
    if (m_nWidth * std::int64_t{m} <= kLongestSide && m_nHeight * std::int64_t{m} <= kLongestSide)
      add(LevelOf(m));
  }
  std::stable_sort(ladder.begin(), ladder.end(), [](const Level& a, const Level& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  ladder.erase(std::unique(ladder.begin(), ladder.end(),
                           [](const Level& a, const Level& b) { return a.width == b.width && a.height == b.height; }),
               ladder.end());
  return ladder;
}

std::vector<int> CShownPicture::LadderWidths() const {
  std::vector<int> widths;
  for (const Level& level : Ladder()) widths.push_back(level.width);
  return widths;
}

void CShownPicture::UpdateShownSize() {
  switch (m_mode) {
    case Mode::kActual:
      m_nShownWidth = m_nWidth;
      m_nShownHeight = m_nHeight;
      break;
    case Mode::kFitted: {
      const Level level = FittedLevel();
      m_nShownWidth = level.width;
      m_nShownHeight = level.height;
      break;
    }
    case Mode::kLevel:
      m_nShownWidth = m_level.width;
      m_nShownHeight = m_level.height;
      break;
  }
}

int CShownPicture::OffsetX() const {
  return m_bFullScreen && m_nShownWidth < m_nClientWidth ? (m_nClientWidth - m_nShownWidth) / 2 : 0;
}

int CShownPicture::OffsetY() const {
  return m_bFullScreen && m_nShownHeight < m_nClientHeight ? (m_nClientHeight - m_nShownHeight) / 2 : 0;
}

void CShownPicture::ClampPan() {
  m_nPanX = std::clamp(m_nPanX, 0, std::max(0, m_nShownWidth - m_nClientWidth));
  m_nPanY = std::clamp(m_nPanY, 0, std::max(0, m_nShownHeight - m_nClientHeight));
}

void CShownPicture::SetLevel(const Level& level, Mode mode, double relX, double relY, double x, double y) {
  m_mode = mode;
  m_bChosen = true;
  if (mode == Mode::kLevel) m_level = level;
  UpdateShownSize();
  m_nPanX = static_cast<int>(std::lround(relX * m_nShownWidth - (x - OffsetX())));
  m_nPanY = static_cast<int>(std::lround(relY * m_nShownHeight - (y - OffsetY())));
  ClampPan();
}

bool CShownPicture::ZoomIn(int x, int y) {
  if (!m_pPicture) return false;
  for (const Level& level : Ladder()) {
    if (level.width > m_nShownWidth || (level.width == m_nShownWidth && level.height > m_nShownHeight)) {
      SetLevel(level, Mode::kLevel, (m_nPanX + x - OffsetX()) / static_cast<double>(m_nShownWidth),
               (m_nPanY + y - OffsetY()) / static_cast<double>(m_nShownHeight), x, y);
      return true;
    }
  }
  return false;
}

bool CShownPicture::ZoomOut(int x, int y) {
  if (!m_pPicture) return false;
  const std::vector<Level> ladder = Ladder();
  for (auto it = ladder.rbegin(); it != ladder.rend(); ++it) {
    if (it->width < m_nShownWidth || (it->width == m_nShownWidth && it->height < m_nShownHeight)) {
      SetLevel(*it, Mode::kLevel, (m_nPanX + x - OffsetX()) / static_cast<double>(m_nShownWidth),
               (m_nPanY + y - OffsetY()) / static_cast<double>(m_nShownHeight), x, y);
      return true;
    }
  }
  return false;
}

bool CShownPicture::Actual() {
  if (!m_pPicture) return false;
  const int oldWidth = m_nShownWidth, oldHeight = m_nShownHeight;
  // The centre of what is shown stays at the centre of the client.
  const double relX = (m_nPanX + std::min(m_nClientWidth, m_nShownWidth) / 2.0) / m_nShownWidth;
  const double relY = (m_nPanY + std::min(m_nClientHeight, m_nShownHeight) / 2.0) / m_nShownHeight;
  SetLevel(Level{1.0, m_nWidth, m_nHeight}, Mode::kLevel, relX, relY, m_nClientWidth / 2.0, m_nClientHeight / 2.0);
  return m_nShownWidth != oldWidth || m_nShownHeight != oldHeight;
}

bool CShownPicture::Fit() {
  if (!m_pPicture) return false;
  const int oldWidth = m_nShownWidth, oldHeight = m_nShownHeight;
  m_mode = Mode::kFitted;
  m_bChosen = true;
  UpdateShownSize();
  m_nPanX = m_nPanY = 0;
  ClampPan();
  return m_nShownWidth != oldWidth || m_nShownHeight != oldHeight;
}

bool CShownPicture::PanBy(int dx, int dy) {
  const int x = m_nPanX, y = m_nPanY;
  m_nPanX += dx;
  m_nPanY += dy;
  ClampPan();
  return m_nPanX != x || m_nPanY != y;
}

int CShownPicture::Percent() const {
  if (!m_pPicture) return 100;
  return ScalePercent(m_nWidth, m_nHeight, m_nShownWidth, m_nShownHeight);
}

ShownPart CShownPicture::Render() {
  ShownPart part;
  if (!m_pPicture || m_nClientWidth <= 0 || m_nClientHeight <= 0) return part;
  part.dstX = OffsetX();
  part.dstY = OffsetY();
  const int x = m_nPanX, y = m_nPanY;
  const int w = std::min(m_nClientWidth - part.dstX, m_nShownWidth - x);
  const int h = std::min(m_nClientHeight - part.dstY, m_nShownHeight - y);
  if (w <= 0 || h <= 0) return part;
  part.width = w;
  part.height = h;
  if (m_nShownWidth == m_nWidth && m_nShownHeight == m_nHeight) {
    // The picture's own pixels.
    part.image = m_pPicture;
    part.srcX = x;
    part.srcY = y;
    return part;
  }
  if (m_nShownWidth < m_nWidth) {
    // The whole picture at this level: the copy fitted to the box when it is that one
    // (the decode-ahead may have made it), else made whole once.
    const bool whole = w == m_nShownWidth && h == m_nShownHeight;
    const bool fittedReady = m_nFittedGeneration == m_nGeneration && m_fitted.m_hBitmap &&
                             m_fitted.GetWidth() == m_nShownWidth && m_fitted.GetHeight() == m_nShownHeight;
    if (fittedReady || whole) {
      if (!fittedReady) {
        if (!ScaleAreaAverage(*m_pPicture, m_fitted, m_nShownWidth, m_nShownHeight)) {
          m_nFittedGeneration = 0;
          return ShownPart{};
        }
        m_nFittedGeneration = m_nGeneration;
      }
      part.image = &m_fitted;
      part.srcX = x;
      part.srcY = y;
      return part;
    }
  }
  const PartKey key{m_nGeneration, m_nShownWidth, m_nShownHeight, x, y, w, h};
  if (!(key == m_partKey)) {
    m_partKey = PartKey{};
    const BOOL made = m_nShownWidth < m_nWidth
                          ? ScaleAreaAveragePart(*m_pPicture, m_part, m_nShownWidth, m_nShownHeight, x, y, w, h)
                          : EnlargePart(*m_pPicture, m_part, m_nShownWidth / m_nWidth, x, y, w, h);
    if (!made) return ShownPart{};
    m_partKey = key;
  }
  part.image = &m_part;
  return part;
}
