#include "tests/effects/oracle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace oracle {

std::vector<std::uint8_t> CopyPicture(CDibImage& image) {
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    std::memcpy(&copy[static_cast<std::size_t>(y) * w * 3], image.GetPixelAddress(0, y),
                static_cast<std::size_t>(w) * 3);
  return copy;
}

Fire::Fire(CDibImage* image, std::uint32_t seed)
    : image_(image), w_(image->GetWidth()), h_(image->GetHeight()), seed_(seed) {
  source_ = CopyPicture(*image);
  heat.assign(static_cast<std::size_t>(w_) * h_, 0);
  const int points[5] = {0, 100, 120, 140, 256};
  const int r[5] = {0, 50, 255, 255, 255};
  const int g[5] = {0, 50, 0, 255, 255};
  const int b[5] = {0, 50, 0, 0, 255};
  BuildPalette(red, r, 5, points);
  BuildPalette(green, g, 5, points);
  BuildPalette(blue, b, 5, points);
}

void Fire::BuildPalette(std::uint8_t* table, const int* values, int count, const int* points) {
  int n = 0;
  for (int k = 0; k <= count - 2; ++k) {
    if (points[k] < points[k + 1]) {
      double s = (double)(values[k + 1] - values[k]) / (double)(points[k + 1] - points[k]);
      for (int i = points[k]; i <= points[k + 1] - 1; ++i) {
        table[n] = (std::uint8_t)(int)((i - points[k]) * s + values[k]);
        n++;
      }
    }
  }
}

int Fire::Rand() {
  state_ = state_ * 214013u + 2531011u;
  return (int)((state_ >> 16) & 0x7FFF);
}

void Fire::Step() {
  const int w = w_, h = h_;
  // srand (seed), then the seed advances
  state_ = seed_;
  seed_ += 1;
  // ScrollHeat
  for (int i = 0; i <= h - 2; ++i)
    for (int x = 0; x < w; ++x) heat[i * w + x] = heat[(i + 1) * w + x];
  // InjectHeat: rows h - 4 and h - 3, rows outside the field skipped
  for (int row = h - 4; row <= h - 3; ++row) {
    if (row < 0) continue;
    for (int x = 0; x < w; ++x) heat[row * w + x] = (std::uint8_t)(Rand() % 256);
  }
  // BlurHeat
  std::uint8_t* temp = (std::uint8_t*)std::malloc((std::size_t)w * h + 1);
  for (int x = 0; x < w; ++x) {
    temp[x] = 0;
    temp[(h - 1) * w + x] = 0;
  }
  for (int y = 0; y < h; ++y) {
    temp[y * w] = 0;
    temp[y * w + w - 1] = 0;
  }
  for (int y = 1; y <= h - 2; ++y) {
    for (int x = 1; x <= w - 2; ++x) {
      int c = heat[y * w + x];
      int up = heat[(y - 1) * w + x], down = heat[(y + 1) * w + x];
      int left = heat[y * w + x - 1], right = heat[y * w + x + 1];
      int d = heat[(y - 1) * w + x - 1] + heat[(y - 1) * w + x + 1] + heat[(y + 1) * w + x - 1] +
              heat[(y + 1) * w + x + 1];
      temp[y * w + x] = (std::uint8_t)((4 * c + 2 * (up + down + left + right) + d) >> 4);
    }
  }
  for (int i = 0; i < w * h; ++i) heat[i] = temp[i];
  std::free(temp);
  // Render
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = image_->GetPixelAddress(0, y);
    for (int x = 0; x < w; ++x) {
      int t = heat[y * w + x];
      const std::uint8_t* s = &source_[(y * w + x) * 3];
      int b = s[0] + blue[t], g = s[1] + green[t], r = s[2] + red[t];
      out[x * 3 + 0] = (std::uint8_t)(b < 255 ? b : 255);
      out[x * 3 + 1] = (std::uint8_t)(g < 255 ? g : 255);
      out[x * 3 + 2] = (std::uint8_t)(r < 255 ? r : 255);
    }
  }
}

Ripple::Ripple(CDibImage* image, int phase)
    : image_(image), w_(image->GetWidth()), h_(image->GetHeight()), phase_(phase), source_(CopyPicture(*image)) {}

void Ripple::Step() {
  const int w = w_, h = h_;
  int cx = w / 2, cy = h / 2;
  int p = phase_;
  phase_ += 1;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = image_->GetPixelAddress(0, y);
    for (int x = 0; x < w; ++x) {
      int sx, sy;
      if (x == cx && y == cy) {
        sx = x;
        sy = y;
      } else {
        int dx = x - cx, dy = y - cy;
        double r = std::sqrt((double)(dx * dx + dy * dy));
        double a = std::sin((r - p) * 0.5555555555555556) * 4.0;
        double theta = std::atan2((double)dy, (double)dx);
        sx = x + (int)(a * std::cos(theta));
        sy = y + (int)(a * std::sin(theta));
      }
      if (0 <= sx && sx < w && 0 <= sy && sy < h) {
        const std::uint8_t* s = &source_[(sy * w + sx) * 3];
        out[x * 3 + 0] = s[0];
        out[x * 3 + 1] = s[1];
        out[x * 3 + 2] = s[2];
      } else {
        out[x * 3 + 0] = out[x * 3 + 1] = out[x * 3 + 2] = 0;
      }
    }
  }
}

Tunnel::Tunnel(CDibImage* image)
    : image_(image), w_(image->GetWidth()), h_(image->GetHeight()), source_(CopyPicture(*image)) {}

void Tunnel::Step() {
  frame_ += 1;
  const int n = frame_;
  const int w = w_, h = h_;
  int cx = w / 2, cy = h / 2;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = image_->GetPixelAddress(0, y);
    int dy = y - cy;
    for (int x = 0; x < w; ++x) {
      int dx = x - cx;
      if (dx == 0 && dy == 0) {
        out[x * 3 + 0] = out[x * 3 + 1] = out[x * 3 + 2] = 255;
        continue;
      }
      double r = std::sqrt((double)(dx * dx + dy * dy));
      int u = (int)((400.0 / r) * 40.0);
      int a = (int)(std::atan2((double)dy, (double)dx) * -40.0);
      int v = std::abs(n - a);
      double f = (double)u / (double)w - 1.0;
      if (f > 4.0) f = 4.0;
      const std::uint8_t* t = &source_[((v % h) * w + (u % w)) * 3];
      for (int ch = 0; ch < 3; ++ch) {
        int c = t[ch];
        int value = (int)(((255 - c) * f) * 0.25 + c);
        if (value < 0) value = 0;  // clamped: no byte wrap
        out[x * 3 + ch] = (std::uint8_t)value;
      }
    }
  }
}

LifeGame::LifeGame(CDibImage* image)
    : image_(image), w_(image->GetWidth()), h_(image->GetHeight()), cells_(CopyPicture(*image)) {}

double LifeGame::NeighbourSum(const std::uint8_t* p) const {
  const int w = w_;
  const double K = 0.7071135624381276;
  const std::uint8_t* up = p - 3 * w;
  const std::uint8_t* down = p + 3 * w;
  return (p[-3] + p[3] + p[0]) + ((up[-3] + up[3]) * K + up[0]) + ((down[-3] + down[3]) * K + down[0]);
}

int LifeGame::NextValue(const std::uint8_t* p) const {
  int c = p[0];
  double s = NeighbourSum(p) * 0.00392156862745098;
  double next;
  if (s < 3.1414)
    next = c + (s * 5.0 - 10.707);
  else
    next = c + (4.1414 - s) * 5.0;
  if (next < 0) return 0;
  if (next > 255) return 255;
  return (int)(next + 0.5);
}

void LifeGame::Step() {
  const int w = w_, h = h_;
  for (int i = 1; i <= h - 2; ++i)
    for (int j = 1; j <= w - 2; ++j)
      for (int ch = 0; ch < 3; ++ch) {
        std::uint8_t* p = &cells_[(i * w + j) * 3 + ch];
        *p = (std::uint8_t)NextValue(p);
      }
  for (int y = 0; y < h; ++y)
    std::memcpy(image_->GetPixelAddress(0, y), &cells_[(std::size_t)y * w * 3], (std::size_t)w * 3);
}

}  // namespace oracle
