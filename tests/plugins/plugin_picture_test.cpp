#include "plugins/plugin_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "files/picture_file.h"
#include "files/picture_loader.h"
#include "platform/file.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// A 5 x 3 PPM: odd width, so every depth has padded rows.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

Bytes Samples() {
  Bytes rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      rgb.push_back(static_cast<std::uint8_t>(40 * x + 10));
      rgb.push_back(static_cast<std::uint8_t>(100 * y + 5));
      rgb.push_back(static_cast<std::uint8_t>(255 - 50 * x));
    }
  }
  return rgb;
}

// Blue, green, red the test plug-in's variant of `depth` gives for a sample.
void Expected(int depth, const std::uint8_t* rgb, std::uint8_t* bgr) {
  const int grey = (rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8;
  switch (depth) {
    case 1: bgr[0] = bgr[1] = bgr[2] = grey >= 128 ? 255 : 0; break;
    case 8: bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(grey); break;
    default:
      bgr[0] = rgb[2];
      bgr[1] = rgb[1];
      bgr[2] = rgb[0];
  }
}

TEST(ReadPictureByPlugins, EveryDepthAndRowOrderGivesTheSame24BitPicture) {
  const struct {
    const char* variant;
    int depth;
  } cases[] = {{"pgm", 24},  {"pgm24td", 24}, {"pgm32", 32}, {"pgm8", 8},
               {"pgm8td", 8}, {"pgm1", 1},     {"pgm1td", 1}, {"pgmtext", 24}};
  TempDir dir;
  const Bytes rgb = Samples();
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(kWidth, kHeight, rgb));
  for (const auto& c : cases) {
    testspi::Install(dir.path() / c.variant, c.variant);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / c.variant).string().c_str()), 1);
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_EQ(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height), TRUE) << c.variant;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(dib.m_pHeader->biBitCount, 24);
    EXPECT_EQ(dib.m_pHeader->biHeight, kHeight);  // bottom-up
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t want[3];
        Expected(c.depth, &rgb[(y * kWidth + x) * 3], want);
        const BYTE* got = dib.GetPixelAddress(x, y);
        EXPECT_EQ(got[0], want[0]) << c.variant << " " << x << "," << y;
        EXPECT_EQ(got[1], want[1]) << c.variant << " " << x << "," << y;
        EXPECT_EQ(got[2], want[2]) << c.variant << " " << x << "," << y;
      }
    }
  }
}

TEST(ReadPictureByPlugins, NoDecodeLeavesEverythingAsItWas) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  const std::string text = dir.Write("a.txt", {'n', 'o'});
  CDibImage dib;
  dib.Create(4, 4, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  int width = 7, height = 8;
  EXPECT_EQ(ReadPictureByPluginsInto(list, text.c_str(), dib, width, height), FALSE);
  EXPECT_EQ(ReadPictureByPluginsInto(list, (dir.path() / "missing.ppm").string().c_str(), dib, width,
                                 height),
            FALSE);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(dib.GetWidth(), 4);
}

// A 1-bit plug-in picture of 2000 x 1500 needs 375 kB from the plug-in and a 9 MB
// buffer. The test also runs with allocations above 4 MB refused (ctest's
// plugins_tests_without_memory, which sets MILARO_ALLOCATION_LIMIT): the buffer
// cannot be had, and the picture held before stays, bit for bit.
TEST(ReadPictureByPlugins, APictureWithoutMemoryLeavesTheHeldOneAlone) {
  const bool limited = std::getenv("MILARO_ALLOCATION_LIMIT") != nullptr;
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm1");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  const std::string file = dir.Write("big.pgm", testspi::Pgm(2000, 1500, Bytes(2000 * 1500, 200)));
  CDibImage dib;
  dib.Create(3, 2, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  for (int y = 0; y < 2; ++y) std::memset(dib.GetPixelAddress(0, y), 0x5A, 9);
  int width = 3, height = 2;
  const BOOL read = ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
    return ReadPictureByPluginsInto(list, file.c_str(), scratch, w, h);
  });
  if (!limited) {
    ASSERT_EQ(read, TRUE);
    EXPECT_EQ(dib.GetWidth(), 2000);
    return;
  }
  EXPECT_EQ(read, FALSE);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  ASSERT_EQ(dib.GetWidth(), 3);
  ASSERT_EQ(dib.GetHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(dib.GetPixelAddress(0, y)[i], 0x5A);
}

}  // namespace

namespace {

TEST(ReadPicture, OtherExtensionsGoToThePluginsBuiltInOnesNever) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  const Bytes ppm = testspi::Ppm(kWidth, kHeight, Samples());
  const struct {
    const char* name;
    BOOL result;
    const char* log;  // what the plug-in was asked
  } cases[] = {
      {"picture.ppm", TRUE, "S:h S:b P:0 N:0 "},
      {"PICTURE.PGM", TRUE, "S:h S:b P:0 N:0 "},
      {"picture.bmp", FALSE, ""},
      {"picture.png", FALSE, ""},
  };
  // The viewer's loader, and ReadPicture: the same dispatch behind both.
  CPictureLoader loader(list);
  const std::function<BOOL(const std::string&, CDibImage&, int&, int&)> reads[] = {
      [&](const std::string& path, CDibImage& dib, int& width, int& height) {
        return loader.Read(path, dib, width, height);
      },
      [&](const std::string& path, CDibImage& dib, int& width, int& height) {
        return ReadPicture(path, list, dib, width, height);
      },
  };
  for (const auto& read : reads) {
    for (const auto& c : cases) {
      const std::string path = dir.Write(c.name, ppm);
      testspi::ResetLog(list[0]);
      CDibImage dib;
      int width = 0, height = 0;
      EXPECT_EQ(read(path, dib, width, height), c.result) << c.name;
      EXPECT_EQ(testspi::CallLog(list[0]), c.log) << c.name;
      if (c.result) {
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
      }
    }
  }
}

#ifdef _WIN32
TEST(ReadPicture, AFileHeldWithoutSharingIsNotRead) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "d").string().c_str()), 1);
  const std::string path = dir.Write("held.ppm", testspi::Ppm(kWidth, kHeight, Samples()));
  platform::ScopedFile held(platform::OpenFileForRead(path.c_str(), platform::FileShare::kNone));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(list.IsSupported(path.c_str()), 0);
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_EQ(list.GetPicture(path.c_str(), &info, &bits, nullptr), 6);
  EXPECT_EQ(testspi::CallLog(list[0]), "");
}
#endif

}  // namespace
