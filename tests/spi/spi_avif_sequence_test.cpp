// The AVIF files the HEIF plug-in reads through libavif (image sequences, and still
// pictures libheif refuses), made at set-up by avif_sequence_oracle.sh, read the way the
// program reads them (ReadPictureByPluginsInto with the built plug-ins) against what their
// checks say: the first frame's source, a YCbCr conversion computed by the test, or
// avifdec; or refused where avifdec refuses them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
#include "tests/spi/spi_test_support.h"

// libavif's dav1d (Debian's libdav1d) keeps a 40-byte block of a refused stream, as
// libheif's does (see spi_heif_test.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace {

using spi_test::Alpha;
using spi_test::Pixels;

struct Check {
  std::string file, expected, decoder;
  Alpha alpha = Alpha::kNone;
  int tolerance = 0;
};

std::vector<Check> ReadManifest(const std::string& path) {
  std::vector<Check> checks;
  std::ifstream in(spi_test::HostPath(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Check c;
    std::string set, alpha, tolerance;
    std::getline(fields, set, '\t');
    std::getline(fields, c.file, '\t');
    std::getline(fields, c.expected, '\t');
    std::getline(fields, alpha, '\t');
    std::getline(fields, c.decoder, '\t');
    std::getline(fields, tolerance, '\t');
    c.alpha = alpha == "straight" ? Alpha::kStraight : Alpha::kNone;
    c.tolerance = std::stoi(tolerance);
    checks.push_back(c);
  }
  return checks;
}

TEST(SpiAvifSequenceTest, EachFileGivesItsFirstFrameOrIsRefusedWhereAvifdecRefusesIt) {
#ifndef MILARO_HAVE_AVIF
  GTEST_SKIP() << "the HEIF plug-in was built without libavif";
#endif
  const std::vector<Check> checks = ReadManifest(MILARO_SPI_AVIF_ORACLE "/manifest.tsv");
  // As many as avif_sequence_oracle.sh makes: a check it failed to make is a failure.
  ASSERT_GE(checks.size(), 16u) << "avif_sequence_oracle.sh made too few checks";
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(spi_test::PluginFile("heif").c_str()), 1);
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  for (const Check& c : checks) {
    SCOPED_TRACE(c.file + " against " + c.decoder);
    CDibImage dib;
    int width = -1, height = -1;
    const std::string path = spi_test::HostPath(c.file);
    const bool decoded = ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height);
    if (c.expected == "-") {
      EXPECT_FALSE(decoded) << "decoded a picture that " << c.decoder << " refuses";
      continue;
    }
    if (!decoded) {
      ADD_FAILURE() << "refused, but " << c.decoder << " reads it";
      continue;
    }
    SpiPictureInfo info = {};
    ASSERT_EQ(plugin.GetPictureInfo(path.c_str(), &info), 0);
    EXPECT_EQ(info.width, dib.GetWidth());
    EXPECT_EQ(info.height, dib.GetHeight());
    Pixels expected;
    ASSERT_TRUE(spi_test::ReadNetpbm(c.expected, c.alpha, &expected)) << c.expected;
    const Pixels got = spi_test::FromDib(dib);
    const int difference = spi_test::MaxDifference(got, expected);
    EXPECT_TRUE(difference >= 0 && difference <= c.tolerance)
        << "largest difference " << difference << ", tolerance " << c.tolerance << "; first: "
        << spi_test::FirstDifference(got, expected, c.tolerance);
  }
}

}  // namespace
