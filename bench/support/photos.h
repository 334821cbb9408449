// Camera-size pictures for the benchmarks and the timing script: photo-like content
// (smooth light, texture and grain), so that a 6000 x 4000 JPEG of quality 90 is about
// as large as a camera's. The top-left corner of each picture is a flat patch of a
// colour of its own, which the timing script looks for on screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_photos {

struct Rgb {
  std::uint8_t r, g, b;
};

// Size of the flat patch at the top-left corner.
inline constexpr int kPatchWidth = 480;
inline constexpr int kPatchHeight = 360;

// The patch colour of picture number `index`: far apart from one picture to the next.
Rgb PatchColour(int index);

// Rows top first, red, green, blue; `seed` varies the texture.
std::vector<std::uint8_t> MakePhoto(int width, int height, int index);

// False when the file cannot be written.
bool WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height,
               int quality);
bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height);

}  // namespace bench_photos
