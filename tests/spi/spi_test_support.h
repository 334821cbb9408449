// Shared pieces of the plug-ins' tests: where the built plug-ins and the oracle's
// answers are, and pictures compared pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/dib_image.h"
#include "plugins/spi_plugin_list.h"

namespace spi_test {

// A path of the build machine as this program opens it (under Wine through drive Z:).
std::string HostPath(const std::string& path);
// The folder of the built plug-ins, and one plug-in's file ("gif", "webp", "tiff").
std::string PluginFolder();
std::string PluginFile(const std::string& format);

// A picture as blue, green, red bytes, rows top first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
};

enum class Alpha { kNone, kStraight, kPremultiplied };

// A PPM (P6) or PAM (P7: GRAYSCALE, RGB, GRAYSCALE_ALPHA, RGB_ALPHA; 8 or 16 bits)
// file, composited over white as the plug-ins do (16-bit samples in 16 bits, then
// rounded to 8); false when it cannot be read.
bool ReadNetpbm(const std::string& path, Alpha alpha, Pixels* out);
// The buffer's picture.
Pixels FromDib(CDibImage& dib);
// Straight red, green, blue, alpha rows (top first) composited over white.
Pixels OverWhite(int width, int height, const std::vector<std::uint8_t>& rgba);

// The largest difference of one sample between a and b; -1 when their sizes differ.
int MaxDifference(const Pixels& a, const Pixels& b);
// The first pixel that differs by more than `tolerance`, as "x,y: got ... expected ...".
std::string FirstDifference(const Pixels& got, const Pixels& expected, int tolerance);

}  // namespace spi_test
