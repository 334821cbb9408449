// The samples of the black (CMYK) JPEG XL test file, shared by the program that wrote
// it and the test that computes what it must look like.
#pragma once

#include <cstdint>

namespace jxl_fixture {

inline constexpr int kCmykWidth = 16;
inline constexpr int kCmykHeight = 8;
// Colour sample c (0..2) of pixel (x, y), stored as the file stores it (255: no ink).
inline std::uint8_t CmykColour(int x, int y, int c) { return static_cast<std::uint8_t>((x * 16 + y * (5 + c * 7) + c * 60) % 256); }
// The black sample of pixel (x, y) (255: no black, 0: full black).
inline std::uint8_t CmykBlack(int x, int y) { return static_cast<std::uint8_t>(255 - (y * 32 + x * 3) % 256); }

}  // namespace jxl_fixture
