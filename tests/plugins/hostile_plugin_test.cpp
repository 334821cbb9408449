// Plug-ins that misbehave and plug-in files that are not libraries: the host refuses
// what it cannot trust and the picture it holds stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dib_surface.h"
#include "plugins/plugin_picture.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

Bytes Grey(int width, int height) {
  Bytes samples;
  for (int i = 0; i < width * height; ++i) samples.push_back(static_cast<std::uint8_t>(i * 37));
  return samples;
}

// A 2 x 2 picture of one known colour in dib.
void HoldPicture(CDibImage& dib) {
  dib.Create(2, 2, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  for (int y = 0; y < 2; ++y) std::memset(dib.GetPixelAddress(0, y), 0x5A, 6);
}

void ExpectPictureKept(CDibImage& dib, HBITMAP before) {
  EXPECT_EQ(dib.m_hBitmap, before);
  ASSERT_EQ(dib.GetWidth(), 2);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dib.GetPixelAddress(0, y)[i], 0x5A);
  }
}

TEST(HostilePlugins, NonsensePicturesAreRefusedAndThePictureStays) {
  const struct {
    const char* variant;
    const char* what;
  } cases[] = {
      {"bad5", "success with no blocks"},
      {"bad6", "a header larger than its block"},
      {"bad7", "a width of 2^30"},
      {"bad8", "a width and a height of 2^31 - 1"},
      {"bad3", "success without bits"},
      {"bad2", "bits one row short"},
  };
  TempDir dir;
  const std::string file = dir.Write("p.pgm", testspi::Pgm(5, 3, Grey(5, 3)));
  for (const auto& c : cases) {
    testspi::Install(dir.path() / c.variant, c.variant);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / c.variant).string().c_str()), 1) << c.variant;
    HLOCAL info = reinterpret_cast<HLOCAL>(1), bits = reinterpret_cast<HLOCAL>(1);
    EXPECT_EQ(list.GetPicture(file.c_str(), &info, &bits, nullptr), CSpiPluginList::kNotDecoded)
        << c.what;
    EXPECT_EQ(info, nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
    CDibImage dib;
    HoldPicture(dib);
    const HBITMAP before = dib.m_hBitmap;
    int width = -1, height = -1;
    EXPECT_EQ(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height), FALSE) << c.what;
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    ExpectPictureKept(dib, before);
  }
}

// Answers that are odd but safe are taken: a side far above 65536 (a panorama; the
// bound is the one the built-in readers apply to the whole picture), and a colour
// count above what 8 bits can index while the full table lies inside the block.
TEST(HostilePlugins, OddButSafePicturesComeThrough) {
  const struct {
    const char* variant;
    int width, height;
  } cases[] = {{"pgm", 70000, 1}, {"pgm8", 1, 70000}, {"clrused300", 5, 3}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    const std::string file = dir.Write("p.pgm", testspi::Pgm(c.width, c.height, Grey(c.width, c.height)));
    testspi::Install(dir.path() / c.variant, c.variant);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / c.variant).string().c_str()), 1);
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_EQ(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height), TRUE);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    const Bytes grey = Grey(c.width, c.height);
    const BYTE* last = dib.GetPixelAddress(c.width - 1, c.height - 1);
    EXPECT_EQ(last[0], grey.back());
    EXPECT_EQ(last[2], grey.back());
  }
}

// A plug-in whose GetPictureInfo fails after pointing hTextInfo at a block it has
// freed: the picture still comes through and the host neither reads nor frees the
// handle (under the address sanitizer a free would be reported as a double free).
TEST(HostilePlugins, ADanglingTextHandleOfAFailingCallIsNeverTouched) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "textdangling");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  const std::string file = dir.Write("p.pgm", testspi::Pgm(3, 2, Grey(3, 2)));
  SpiPictureInfo pictureInfo;
  std::memset(&pictureInfo, 0xCC, sizeof pictureInfo);
  EXPECT_EQ(list[0].GetPictureInfo(file.c_str(), &pictureInfo), 2);
  EXPECT_EQ(pictureInfo.hTextInfo, nullptr);
  CDibImage dib;
  int width = 0, height = 0;
  EXPECT_EQ(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height), TRUE);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
}

TEST(HostilePlugins, PluginFilesThatAreNotLibrariesAreSkipped) {
  TempDir dir;
  const std::string spi = testspi::Suffix();
  dir.Write("d/empty" + spi, {});
  dir.Write("d/text" + spi, {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'b'});
  Bytes mz = {'M', 'Z'};
  mz.resize(4096, 0xFF);
  dir.Write("d/mz" + spi, mz);
  Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  elf.resize(4096, 0);
  dir.Write("d/elf" + spi, elf);
  std::filesystem::create_directories(dir.path() / "d" / ("folder" + spi));
  testspi::Install(dir.path() / "d", "pgm", "zz" + spi);
  CSpiPluginList list;
  EXPECT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  ASSERT_EQ(list.GetSize(), 1);
  EXPECT_EQ(list[0].m_strFileName, "zz" + spi);
  CSpiPlugin plugin;
  EXPECT_EQ(plugin.Load((dir.path() / "d" / ("text" + spi)).string().c_str()), 0);
  EXPECT_EQ(plugin.Module(), nullptr);
}

// 200 files named like plug-ins that are not libraries: none is loaded. The time is
// printed for the record, not asserted.
TEST(HostilePlugins, AFolderOfTwoHundredFakePluginsLoadsNone) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "fake%03d", i);
    dir.Write(std::string(name) + testspi::Suffix(), {'M', 'Z', static_cast<std::uint8_t>(i)});
  }
  CSpiPluginList list;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(list.LoadDirectory(dir.path().string().c_str()), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(list.GetSize(), 0);
  std::printf("200 fake plug-in files: %.1f ms\n",
              std::chrono::duration<double, std::milli>(elapsed).count());
}

// Pictures of one row or one column, and of one pixel, through the plug-in path at
// every depth the test plug-ins deliver.
TEST(HostilePlugins, OnePixelRowsAndColumnsComeThrough) {
  const char* variants[] = {"pgm", "pgm1", "pgm8", "pgm32", "pgm24td", "pgm1td"};
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {1, 33}, {33, 1}};
  TempDir dir;
  for (const char* variant : variants) {
    testspi::Install(dir.path() / variant, variant);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / variant).string().c_str()), 1);
    for (const auto& s : sizes) {
      Bytes samples(static_cast<std::size_t>(s.width * s.height), 255);
      const std::string file = dir.Write("p.pgm", testspi::Pgm(s.width, s.height, samples));
      CDibImage dib;
      int width = 0, height = 0;
      ASSERT_EQ(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height), TRUE) << variant;
      EXPECT_EQ(width, s.width);
      EXPECT_EQ(height, s.height);
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const BYTE* px = dib.GetPixelAddress(x, y);
          EXPECT_EQ(px[0] + px[1] + px[2], 3 * 255) << variant << " " << x << "," << y;
        }
      }
    }
  }
}

// Headers of 52 bytes and more hold the colour masks; the colour table follows the
// header, whatever its size. The blocks are exactly as large as the host's checks
// demand, so a read past the header is caught by the sanitizers (found by fuzzing:
// the masks of a 124-byte header were read after it).
TEST(HostilePlugins, LargerHeadersKeepMasksAndColourTablesInPlace) {
  struct Case {
    DWORD headerSize;
    WORD depth;
    DWORD compression;
    std::vector<BYTE> afterFields;  // masks at byte 40, or the table after the header
    std::vector<BYTE> pixel;        // the one source pixel
    BYTE blue, green, red;
  };
  const Case cases[] = {
      // 5-6-5 masks inside a V5 header; the pixel is pure green.
      {124, 16, BI_BITFIELDS, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}, {0xE0, 0x07, 0, 0}, 0, 255, 0},
      // 8-8-8 masks inside a V4 header; red comes from the lowest byte.
      {108, 32, BI_BITFIELDS, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0}, {0x10, 0x20, 0x30, 0}, 0x30, 0x20, 0x10},
      // Two colours after a V4 header; the pixel uses the second.
      {108, 1, BI_RGB, {1, 2, 3, 0, 40, 50, 60, 0}, {0x80, 0, 0, 0}, 40, 50, 60},
  };
  for (const Case& c : cases) {
    const bool table = c.compression == BI_RGB;
    std::vector<BYTE> block(c.headerSize + (table ? c.afterFields.size() : 0));
    BITMAPINFOHEADER h = {};
    h.biSize = c.headerSize;
    h.biWidth = 1;
    h.biHeight = 1;
    h.biPlanes = 1;
    h.biBitCount = c.depth;
    h.biCompression = c.compression;
    h.biClrUsed = table ? 2 : 0;
    std::memcpy(block.data(), &h, sizeof h);
    std::memcpy(block.data() + (table ? c.headerSize : sizeof h), c.afterFields.data(),
                c.afterFields.size());
    CDibImage dib;
    dib.Create(1, 1, 24);
    ASSERT_NE(dib.CreateSection(nullptr), nullptr);
    ASSERT_EQ(platform::StretchDibits(dib.m_hMemDC, 0, 0, 1, 1, 0, 0, 1, 1, c.pixel.data(),
                                      reinterpret_cast<const BITMAPINFO*>(block.data())),
              1)
        << c.headerSize;
    const BYTE* px = dib.GetPixelAddress(0, 0);
    EXPECT_EQ(px[0], c.blue) << c.headerSize << "/" << c.depth;
    EXPECT_EQ(px[1], c.green) << c.headerSize << "/" << c.depth;
    EXPECT_EQ(px[2], c.red) << c.headerSize << "/" << c.depth;
  }
}

#ifdef _WIN32
// A library a plug-in imports comes from the plug-in's own folder, never from the
// current directory, even when a library of the same name waits there.
TEST(HostilePlugins, APluginsImportsComeFromItsOwnFolderNotTheCurrentDirectory) {
  TempDir dir;
  const std::filesystem::path built = testspi::Built("withdep").parent_path();
  const std::filesystem::path pluginDir = dir.path() / "plugins";
  const std::filesystem::path pictures = dir.path() / "pictures";
  testspi::Install(pluginDir, "withdep");
  std::filesystem::create_directories(pictures);
  std::filesystem::copy_file(built / "spidep-beside" / "spidep.dll", pluginDir / "spidep.dll");
  std::filesystem::copy_file(built / "spidep-planted" / "spidep.dll", pictures / "spidep.dll");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(pictures);
  CSpiPluginList list;
  const int loaded = list.LoadDirectory(pluginDir.string().c_str());
  char name[64] = {};
  if (loaded == 1) list[0].GetPluginInfo(1, name, sizeof name);
  std::filesystem::current_path(previous);
  ASSERT_EQ(loaded, 1);
  EXPECT_STREQ(name, "beside");
}
#endif

}  // namespace
