// Test pictures for the effects: 24-bit buffers filled with noise, flat areas or
// gradients, the same on every run.
#pragma once

#include <cstdint>
#include <vector>

#include "image/dib_image.h"

namespace effects_test {

enum class Fill { kNoise, kFlat, kGradient };

inline const char* FillName(Fill fill) {
  switch (fill) {
    case Fill::kNoise: return "noise";
    case Fill::kFlat: return "flat";
    case Fill::kGradient: return "gradient";
  }
  return "?";
}

// Makes `image` a width x height 24-bit picture with the given fill.
inline void MakePicture(CDibImage& image, int width, int height, Fill fill) {
  image.Create(width, height, 24);
  image.CreateSection(nullptr);
  std::uint32_t state = 12345u + static_cast<std::uint32_t>(width * 31 + height);
  for (int y = 0; y < height; ++y) {
    BYTE* row = image.GetPixelAddress(0, y);
    for (int x = 0; x < width; ++x) {
      BYTE* p = row + x * 3;
      switch (fill) {
        case Fill::kNoise:
          for (int c = 0; c < 3; ++c) {
            state = state * 1664525u + 1013904223u;
            p[c] = static_cast<BYTE>(state >> 24);
          }
          break;
        case Fill::kFlat: {
          // Blocks of one colour each, some black, some white, some mid-grey.
          const int block = (x / 7 + y / 5) % 4;
          const BYTE values[4][3] = {{0, 0, 0}, {255, 255, 255}, {70, 135, 100}, {20, 200, 90}};
          for (int c = 0; c < 3; ++c) p[c] = values[block][c];
          break;
        }
        case Fill::kGradient:
          p[0] = static_cast<BYTE>(width > 1 ? x * 255 / (width - 1) : 128);
          p[1] = static_cast<BYTE>(height > 1 ? y * 255 / (height - 1) : 128);
          p[2] = static_cast<BYTE>((x + y) & 0xFF);
          break;
      }
    }
  }
}

// The picture rows, without padding.
inline std::vector<std::uint8_t> Pixels(CDibImage& image) {
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const BYTE* row = image.GetPixelAddress(0, y);
    out.insert(out.end(), row, row + static_cast<std::size_t>(w) * 3);
  }
  return out;
}

}  // namespace effects_test
