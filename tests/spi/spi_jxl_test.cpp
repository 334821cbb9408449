// The JPEG XL plug-in over the pictures oracle_jxl.sh made with Debian's cjxl: read the
// way the program reads them (ReadPictureByPluginsInto with the built plug-ins), each
// compared with its source's pixels (lossless exactly, lossy within the bound stated
// there) and with djxl's answer (exactly); the damaged files djxl refuses are refused.
// And two files of tests/spi/data that cjxl cannot make (jxl_fixture_writer made them):
// a frame far larger than its picture, and a picture with a black (CMYK) channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
#include "tests/spi/jxl_fixture_pattern.h"
#include "tests/spi/spi_test_support.h"

namespace {

using spi_test::Alpha;
using spi_test::Pixels;

struct Comparison {
  std::string picture, expected, against;
  int tolerance = 0;
  double meanTolerance = 0;
};

std::vector<Comparison> ReadManifest(const std::string& path) {
  std::vector<Comparison> entries;
  std::ifstream in(spi_test::HostPath(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Comparison c;
    std::string tolerance, mean;
    std::getline(fields, c.picture, '\t');
    std::getline(fields, c.expected, '\t');
    std::getline(fields, tolerance, '\t');
    std::getline(fields, mean, '\t');
    std::getline(fields, c.against, '\t');
    c.tolerance = std::atoi(tolerance.c_str());
    c.meanTolerance = std::atof(mean.c_str());
    entries.push_back(c);
  }
  return entries;
}

double MeanDifference(const Pixels& a, const Pixels& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.bgr.size(); ++i) sum += a.bgr[i] > b.bgr[i] ? a.bgr[i] - b.bgr[i] : b.bgr[i] - a.bgr[i];
  return a.bgr.empty() ? 0 : sum / static_cast<double>(a.bgr.size());
}

// The comparisons oracle_jxl.sh makes.
constexpr std::size_t kComparisons = 45;

TEST(SpiJxlTest, EveryPictureMatchesItsSourceAndDjxlOrIsRefused) {
  const std::vector<Comparison> entries = ReadManifest(MILARO_SPI_ORACLE "/jxl/manifest.tsv");
  // Reported as skipped (this test is a CTest entry of its own) without the encoder;
  // with it, every comparison oracle_jxl.sh makes must be there.
  if (entries.empty()) GTEST_SKIP() << "no JPEG XL pictures (cjxl and djxl are absent)";
  ASSERT_GE(entries.size(), kComparisons) << "oracle_jxl.sh made fewer comparisons than it makes";
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  int matched = 0, refused = 0;
  for (const Comparison& c : entries) {
    SCOPED_TRACE(c.picture + " against " + c.against);
    CDibImage dib;
    int width = -1, height = -1;
    const bool decoded = ReadPictureByPluginsInto(plugins, spi_test::HostPath(c.picture).c_str(), dib, width, height);
    if (c.expected == "!") {
      ADD_FAILURE() << "no reference: " << c.against << " could not decode it";
      continue;
    }
    if (c.expected == "-") {
      EXPECT_FALSE(decoded) << "decoded a picture that " << c.against << " refuses";
      if (!decoded) ++refused;
      continue;
    }
    ASSERT_TRUE(decoded) << "refused";
    Pixels expected;
    ASSERT_TRUE(spi_test::ReadNetpbm(c.expected, Alpha::kStraight, &expected)) << c.expected;
    const Pixels got = spi_test::FromDib(dib);
    const int most = spi_test::MaxDifference(got, expected);
    ASSERT_GE(most, 0) << spi_test::FirstDifference(got, expected, c.tolerance);
    EXPECT_LE(most, c.tolerance) << "first difference: " << spi_test::FirstDifference(got, expected, c.tolerance);
    const double mean = MeanDifference(got, expected);
    EXPECT_LE(mean, c.meanTolerance);
    if (c.tolerance > 0) std::cout << c.picture << ": largest difference " << most << ", mean " << mean << "\n";
    if (most <= c.tolerance && mean <= c.meanTolerance) ++matched;
  }
  std::cout << "jxl: " << matched << " comparisons within their bounds, " << refused << " refused as djxl does\n";
}

std::string DataFile(const char* name) { return spi_test::HostPath(std::string(MILARO_SPI_TEST_DATA "/") + name); }

// An 8 x 8 picture whose one frame is a layer of 2048 x 2048: refused from the frame's
// header, before it is decoded (djxl decodes it).
TEST(SpiJxlFileTest, AFrameFarLargerThanItsPictureIsRefused) {
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(spi_test::PluginFile("jxl").c_str()), 1);
  const std::string path = DataFile("jxl-8x8-frame-2048x2048.jxl");
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_NE(plugin.GetPicture(path.c_str(), &info, &bits, nullptr, 0), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  CDibImage dib;
  int width = -1, height = -1;
  EXPECT_FALSE(ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height));
}

// Colour samples with a black channel: each colour sample times the black one (both as
// fractions of 255, 255 for no ink), computed here from the samples the file holds.
TEST(SpiJxlFileTest, TheBlackChannelIsApplied) {
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  CDibImage dib;
  int width = -1, height = -1;
  ASSERT_TRUE(ReadPictureByPluginsInto(plugins, DataFile("jxl-black-channel.jxl").c_str(), dib, width, height));
  Pixels expected;
  expected.width = jxl_fixture::kCmykWidth;
  expected.height = jxl_fixture::kCmykHeight;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      for (int c = 2; c >= 0; --c)  // blue, green, red
        expected.bgr.push_back(static_cast<std::uint8_t>(
            std::lround(jxl_fixture::CmykColour(x, y, c) * (jxl_fixture::CmykBlack(x, y) / 255.0))));
  const Pixels got = spi_test::FromDib(dib);
  EXPECT_EQ(spi_test::MaxDifference(got, expected), 0) << spi_test::FirstDifference(got, expected, 0);
}

}  // namespace
