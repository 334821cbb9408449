// The JPEG XL plug-in over the pictures oracle_jxl.sh made with Debian's cjxl: read the
// way the program reads them (ReadPictureByPluginsInto with the built plug-ins), each
// compared with its source's pixels (lossless exactly, lossy within the bound stated
// there) and with djxl's answer (exactly); the damaged files djxl refuses are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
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

TEST(SpiJxlTest, EveryPictureMatchesItsSourceAndDjxlOrIsRefused) {
  const std::vector<Comparison> entries = ReadManifest(MILARO_SPI_ORACLE "/jxl/manifest.tsv");
  if (entries.empty()) GTEST_SKIP() << "no JPEG XL pictures (cjxl and djxl are absent)";
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  int matched = 0, refused = 0;
  for (const Comparison& c : entries) {
    SCOPED_TRACE(c.picture + " against " + c.against);
    CDibImage dib;
    int width = -1, height = -1;
    const bool decoded = ReadPictureByPluginsInto(plugins, spi_test::HostPath(c.picture).c_str(), dib, width, height);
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

}  // namespace
