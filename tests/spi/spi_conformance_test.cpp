// Every test picture of Debian's source packages of giflib, libwebp and libtiff,
// read the way the program reads it (ReadPictureByPluginsInto with the built plug-ins),
// against the independent decoders' answers that oracle.sh wrote: ImageMagick for
// GIF, dwebp for WebP, tiff2rgba for TIFF. A picture either comes out exactly as its
// decoder gives it (composited over white) or, when listed below with the reason, is
// refused; a picture its decoder refuses is refused too.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/plugin_picture.h"
#include "tests/spi/spi_test_support.h"

namespace {

using spi_test::Alpha;
using spi_test::Pixels;

struct Entry {
  std::string set, file, expected, decoder;
  Alpha alpha = Alpha::kNone;
};

std::vector<Entry> ReadManifest(const std::string& path) {
  std::vector<Entry> entries;
  std::ifstream in(spi_test::HostPath(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string alpha;
    std::getline(fields, e.set, '\t');
    std::getline(fields, e.file, '\t');
    std::getline(fields, e.expected, '\t');
    std::getline(fields, alpha, '\t');
    std::getline(fields, e.decoder, '\t');
    e.alpha = alpha == "straight" ? Alpha::kStraight : alpha == "premultiplied" ? Alpha::kPremultiplied : Alpha::kNone;
    entries.push_back(e);
  }
  return entries;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Pictures the plug-ins refuse although their decoder reads them.
const std::map<std::string, std::string> kRefused = {};

// The sets of test pictures and how many each held in Debian 12's source packages: a
// set that is missing or shrank (a source package not unpacked, a search that finds
// nothing) fails instead of passing on what is left.
const std::map<std::string, int> kSmallestSets = {
    {"giflib", 33}, {"libtiff-gif", 11}, {"libwebp", 3}, {"libtiff", 28}};

TEST(SpiConformanceTest, EveryTestPictureMatchesItsDecoderOrIsRefused) {
  const std::vector<Entry> entries = ReadManifest(MILARO_SPI_ORACLE "/manifest.tsv");
  if (entries.empty()) GTEST_SKIP() << "no oracle answers (the source packages' pictures are absent)";
  CSpiPluginList plugins;
  ASSERT_EQ(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 5);

  struct Count {
    int matched = 0, refused = 0;
    std::string decoder;
  };
  std::map<std::string, Count> counts;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.file);
    const std::string name = BaseName(e.file);
    CDibImage dib;
    int width = -1, height = -1;
    const bool decoded = ReadPictureByPluginsInto(plugins, spi_test::HostPath(e.file).c_str(), dib, width, height);
    Count& count = counts[e.set];
    count.decoder = e.decoder;
    if (e.expected == "-") {
      EXPECT_FALSE(decoded) << "decoded a picture that " << e.decoder << " refuses";
      if (!decoded) ++count.refused;
      continue;
    }
    if (kRefused.count(name)) {
      EXPECT_FALSE(decoded) << "listed as refused (" << kRefused.at(name) << ") but decoded";
      if (!decoded) ++count.refused;
      continue;
    }
    if (!decoded) {
      ADD_FAILURE() << "refused, but " << e.decoder << " reads it";
      continue;
    }
    Pixels expected;
    ASSERT_TRUE(spi_test::ReadNetpbm(e.expected, e.alpha, &expected)) << e.expected;
    const Pixels got = spi_test::FromDib(dib);
    EXPECT_EQ(spi_test::MaxDifference(got, expected), 0)
        << "first difference from " << e.decoder << ": " << spi_test::FirstDifference(got, expected, 0);
    if (spi_test::MaxDifference(got, expected) == 0) ++count.matched;
  }
  for (const auto& [set, count] : counts) {
    std::cout << set << ": " << count.matched << " as " << count.decoder << " decodes them, " << count.refused
              << " refused\n";
  }
  for (const auto& [set, smallest] : kSmallestSets) {
    const auto found = counts.find(set);
    const int checked = found == counts.end() ? 0 : found->second.matched + found->second.refused;
    EXPECT_GE(checked, smallest) << "pictures of the set " << set << " that matched or were refused as expected";
  }
}

}  // namespace
