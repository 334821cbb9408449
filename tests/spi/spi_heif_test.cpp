// The HEIF plug-in's pictures, made at set-up by heif_oracle.sh with Debian's encoders,
// read the way the program reads them (ReadPictureByPluginsInto with the built plug-ins),
// against what their checks say: the lossless encodes' sources, avifdec (libavif) for
// AVIF, libheif's heif-convert for lossy HEIC and the sample pictures of libheif's
// source package. Each picture comes out as expected within the check's tolerance,
// or is refused where that decoder refuses it too.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
#include "tests/spi/spi_test_support.h"

// libheif 1.15 hands an image item without data to dav1d as an empty buffer it made
// with dav1d_data_create; dav1d refuses it, and libheif frees only buffers with bytes
// in them, so dav1d's 40-byte block of that buffer stays behind. The plug-in cannot
// see an item's data through libheif's interface, so that block of Debian's libdav1d
// (whose stack ends inside it) is left out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace {

using spi_test::Alpha;
using spi_test::Pixels;

struct Check {
  std::string set, file, expected, decoder;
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
    std::string alpha, tolerance;
    std::getline(fields, c.set, '\t');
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

// The sets of pictures and how many checks each holds at least: the pictures made by
// heif_oracle.sh and the sample pictures of Debian 12's libheif source package. A set
// that is missing or shrank (a source package not unpacked, an encoder that failed)
// fails instead of passing on what is left.
const std::map<std::string, int> kSmallestSets = {{"made", 99}, {"libheif", 36}};

TEST(SpiHeifConformanceTest, EveryPictureMatchesItsCheckOrIsRefusedWhereItsDecoderRefusesIt) {
  const std::vector<Check> checks = ReadManifest(MILARO_SPI_HEIF_ORACLE "/manifest.tsv");
  ASSERT_FALSE(checks.empty()) << "no pictures: heif_oracle.sh did not run";
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(spi_test::PluginFile("heif").c_str()), 1);
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);

  std::map<std::string, std::map<std::string, int>> matched, refused;
  for (const Check& c : checks) {
    SCOPED_TRACE(c.file + " against " + c.decoder);
    CDibImage dib;
    int width = -1, height = -1;
    const std::string path = spi_test::HostPath(c.file);
    const bool decoded = ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height);
    if (c.expected == "-") {
      EXPECT_FALSE(decoded) << "decoded a picture that " << c.decoder << " refuses";
      if (!decoded) ++refused[c.set][c.decoder];
      continue;
    }
    if (!decoded) {
      ADD_FAILURE() << "refused, but " << c.decoder << " reads it";
      continue;
    }
    // The information tells the size of the picture as shown, after the transformations.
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
    if (difference >= 0 && difference <= c.tolerance) ++matched[c.set][c.decoder];
  }
  for (const auto& [set, byDecoder] : matched)
    for (const auto& [decoder, n] : byDecoder) std::cout << set << ": " << n << " as " << decoder << " gives them\n";
  for (const auto& [set, byDecoder] : refused)
    for (const auto& [decoder, n] : byDecoder) std::cout << set << ": " << n << " refused, as " << decoder << " does\n";
  for (const auto& [set, smallest] : kSmallestSets) {
    int checked = 0;
    for (const auto* counts : {&matched, &refused})
      if (counts->count(set))
        for (const auto& [decoder, n] : counts->at(set)) checked += n;
    EXPECT_GE(checked, smallest) << "checks of the set " << set << " that passed";
  }
}

// Damaged files, each refused from memory and from its file, through the host, and
// already when asked for its information (so before anything is decoded). Found by
// fuzzing: an AVIF whose picture item's location has a length field of a
// width the format does not have, read as no data at all: the decoders keep nothing
// of it (LeakSanitizer checks that natively, with the one block of dav1d's that
// libheif cannot give back suppressed). A HEIC grid whose tiles' canvas is some
// 20000 pixels a side, while its picture says it is far smaller: refused before
// anything of the canvas's size is allocated (natively the sanitizer refuses any
// allocation over 1 GiB, as it did libheif's two planes of 1.4 GB for it).
// Made by tests/spi/heif_boxes.py from heif-enc's and avifenc's files: a HEIC whose item
// says 64 x 64 while its coded picture is 1024 x 1024; a grid of 64 x 4000 whose
// canvas is 4000 x 4000; a grid of 128 x 64 with one tile of 64 x 64 (its right half
// written by no tile); an AVIF whose alpha item does not say its size (libheif leaves
// such an alpha out, and the colours it hides would show).
class SpiHeifDamagedTest : public testing::TestWithParam<const char*> {};

TEST_P(SpiHeifDamagedTest, IsRefused) {
  const std::string path = spi_test::HostPath(std::string(MILARO_SPI_TEST_DATA "/") + GetParam());
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty()) << path;
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(spi_test::PluginFile("heif").c_str()), 1);
  SpiPictureInfo about = {};
  EXPECT_NE(plugin.GetPictureInfo(path.c_str(), &about), 0);
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_NE(plugin.Entries().m_pfnGetPicture(bytes.data(), static_cast<LONG_PTR>(bytes.size()), 1, &info, &bits, nullptr, 0), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_NE(plugin.GetPicture(path.c_str(), &info, &bits, nullptr, 0), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  CSpiPluginList plugins;
  ASSERT_GT(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 0);
  CDibImage dib;
  int width = -1, height = -1;
  EXPECT_FALSE(ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height));
}

INSTANTIATE_TEST_SUITE_P(Fuzzed, SpiHeifDamagedTest,
                         testing::Values("avif-empty-item.avif", "heic-grid-larger-than-picture.heic",
                                         "heic-coded-larger-than-item.heic",
                                         "heic-grid-canvas-larger-than-picture.heic", "heic-grid-one-tile-of-two.heic",
                                         "avif-alpha-without-size.avif"));

}  // namespace
