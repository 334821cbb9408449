// The project's own plug-ins (GIF, WebP, TIFF, HEIF, JPEG XL) in the running program:
// the real plug-in files of the build, loaded from the plug-in folder of the profile.
// Built with MILARO_PACK_SPI32_DIR, the same tests run the 64-bit program with the
// 32-bit plug-ins of that folder, which it loads through its helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/resource.h"
#include "tests/app/app_harness.h"
#include "tests/spi/spi_fixtures.h"
#include "tests/spi/spi_test_support.h"

namespace {

using namespace app_test;
using spi_fixtures::Bytes;

// Pixel (x, y) of the test pictures: red, green, blue.
Bytes Rgb(int x, int y) {
  return {static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 40), static_cast<std::uint8_t>(200 - x * 10)};
}

Bytes MakeGif(int width, int height) {
  // One palette entry per pixel.
  spi_fixtures::GifFixture f;
  f.screenWidth = f.width = width;
  f.screenHeight = f.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Bytes c = Rgb(x, y);
      f.globalPalette.insert(f.globalPalette.end(), c.begin(), c.end());
      f.indexes.push_back(static_cast<std::uint8_t>(y * width + x));
    }
  }
  f.globalPalette.resize(3 * 256);
  return spi_fixtures::MakeGif(f);
}

Bytes MakeWebp(int width, int height) {
  spi_fixtures::WebpFixture f;
  f.width = width;
  f.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Bytes c = Rgb(x, y);
      f.rgba.insert(f.rgba.end(), c.begin(), c.end());
      f.rgba.push_back(255);
    }
  }
  return spi_fixtures::MakeWebp(f);
}

Bytes MakeTiff(int width, int height) {
  spi_fixtures::TiffFixture f;
  f.width = width;
  f.height = height;
  f.compression = 5;  // LZW
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Bytes c = Rgb(x, y);
      f.rows.insert(f.rows.end(), c.begin(), c.end());
    }
  }
  return spi_fixtures::MakeTiff(f);
}

// The HEIF and JPEG XL pictures of the test picture (Rgb), WIDTHxHEIGHT.heic, .avif
// and .jxl, made by Debian's encoders before the tests (plugin_pack_pictures.sh).
Bytes Made(const std::string& name) {
  std::ifstream in(spi_test::HostPath(MILARO_PACK_PICTURES "/" + name), std::ios::binary);
  EXPECT_TRUE(in) << "no made picture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// heif-enc's lossless HEIC gives some samples back off by one.
constexpr int kHeicTolerance = 1;

// Whether the document's picture is width x height with Rgb(x, y) everywhere, each
// sample within tolerance.
bool ShowsTheTestPicture(int width, int height, int tolerance = 0) {
  CDibImage& dib = *Doc()->m_pDib;
  if (dib.GetWidth() != width || dib.GetHeight() != height) return false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const BYTE* p = dib.GetPixelAddress(x, y);
      const Bytes c = Rgb(x, y);
      for (int i = 0; i < 3; ++i) {
        if (std::abs(static_cast<int>(p[i]) - static_cast<int>(c[2 - i])) > tolerance) return false;
      }
    }
  }
  return true;
}

// One of the project's plug-ins as the test loads it.
std::filesystem::path PackPlugin(const std::string& format) {
#ifdef MILARO_PACK_SPI32_DIR
  return spi_test::HostPath(MILARO_PACK_SPI32_DIR "/milaro-" + format + ".spi");
#else
  return spi_test::PluginFile(format);
#endif
}

constexpr const char* kFormats[] = {"gif", "webp", "tiff", "heif", "jxl"};
constexpr int kPlugins = static_cast<int>(std::size(kFormats));

std::string LowerNarrow(std::string path) {
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return path;
}

class PluginPackTest : public RunningAppTest {
 protected:
  // The program started again with the built plug-ins copied into spi/ of the test's
  // folder, named in the profile.
  void SetUp() override {
    m_folder = std::filesystem::current_path();
    RunningAppTest::SetUp();
    Quit();
    const auto spiDir = m_dir.path() / "spi";
    std::filesystem::create_directories(spiDir);
    for (const char* format : kFormats) {
      const std::filesystem::path built = PackPlugin(format);
      std::filesystem::copy_file(built, spiDir / built.filename());
    }
    ASSERT_TRUE(theApp.WriteProfileString(kSettingsSection, kSpiDirEntry, spiDir.string().c_str()));
    ASSERT_TRUE(theApp.InitInstance());
    m_running = true;
    Pump();
    ASSERT_EQ(Doc()->m_pluginList.GetSize(), kPlugins);
  }

  // The open dialog makes the chosen file's folder the current one; the other tests
  // find their data beside the test program.
  void TearDown() override {
    RunningAppTest::TearDown();
    std::filesystem::current_path(m_folder);
  }

  // Opens path through the open dialog, typed into its name field as a user does.
  void OpenThroughTheDialog(const std::string& path, std::vector<std::wstring>* filters = nullptr) {
    const std::wstring wide(path.begin(), path.end());
    {
      DialogAnswerer answer([&](HWND dlg) {
        if (filters) *filters = FilterEntries(dlg);
        HWND name = ::GetDlgItem(dlg, 0x47c);
        if (!name) name = ::GetDlgItem(dlg, 0x480);
        ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
      });
      PressKey('O', true);
    }
    Pump();
  }

  std::filesystem::path m_folder;
};

TEST_F(PluginPackTest, OpensEachFormatThroughItsPlugIn) {
  const struct {
    const char* name;
    Bytes file;
    int width, height, tolerance;
  } pictures[] = {{"Clip.GIF", MakeGif(9, 5), 9, 5, 0},
                  {"Clip.webp", MakeWebp(11, 4), 11, 4, 0},
                  {"Clip.tiff", MakeTiff(7, 6), 7, 6, 0},
                  {"Clip.HEIC", Made("10x5.heic"), 10, 5, kHeicTolerance},
                  {"Clip.avif", Made("12x4.avif"), 12, 4, 0},
                  {"Clip.jxl", Made("8x6.jxl"), 8, 6, 0}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    const std::string path = m_dir.Write(p.name, p.file);
    OpenThroughTheDialog(path);
    EXPECT_EQ(WindowText(Frame()), L" Milaro [" + Lower(path) + L"]");
    EXPECT_EQ(PaneText(1), std::to_wstring(p.width) + L"x" + std::to_wstring(p.height) + L" (24BPP)");
    EXPECT_TRUE(ShowsTheTestPicture(p.width, p.height, p.tolerance));
  }
}

TEST_F(PluginPackTest, TheOpenDialogListsEveryPlugInsFormat) {
  std::vector<std::wstring> filters;
  OpenThroughTheDialog(m_dir.Write("first.gif", MakeGif(3, 3)), &filters);
  ASSERT_EQ(filters.size(), 3u + kPlugins);
  EXPECT_EQ(filters[0], L"全ファイル(*.*)");
  EXPECT_EQ(filters[1], L"画像ﾌｧｲﾙ(jpg;png;bmp)");
  EXPECT_EQ(filters[2], L"SUSIE Plugin対応画像ファイル");
  // One entry per plug-in, in the order the folder yielded them.
  const std::set<std::wstring> own(filters.begin() + 3, filters.end());
  const std::set<std::wstring> expected = {L"GIF picture (*.gif)", L"WebP picture (*.webp)",
                                           L"TIFF picture (*.tif;*.tiff)",
                                           L"HEIF picture (HEIC, AVIF) (*.heic;*.heif;*.avif;*.avifs;*.hif)",
                                           L"JPEG XL picture (*.jxl)"};
  EXPECT_EQ(own, expected);
  // The patterns of the plug-ins' common entry, in the filter text the dialog gets.
  const std::string filter = Doc()->m_pluginList.BuildFilter(nullptr);
  const std::size_t start = filter.find('|', filter.find("SUSIE")) + 1;
  const std::string patterns = filter.substr(start, filter.find('|', start) - start);
  for (const char* pattern : {"*.gif", "*.webp", "*.tif;*.tiff", "*.heic;*.heif;*.avif;*.avifs;*.hif", "*.jxl"})
    EXPECT_NE(patterns.find(pattern), std::string::npos) << patterns;
}

TEST_F(PluginPackTest, BrowsingStepsAcrossTheFormats) {
  const std::vector<std::string> files = {m_dir.Write("a.gif", MakeGif(3, 2)),     m_dir.Write("b.bmp", MakeBmp(4, 2)),
                                          m_dir.Write("c.tif", MakeTiff(5, 2)),    m_dir.Write("d.webp", MakeWebp(6, 2)),
                                          m_dir.Write("f.heic", Made("7x2.heic")), m_dir.Write("g.avif", Made("8x2.avif")),
                                          m_dir.Write("h.jxl", Made("9x2.jxl"))};
  m_dir.Write("e.txt", Bytes(100, 'x'));  // no plug-in takes it
  ASSERT_TRUE(Doc()->OpenPicture(files[0]));
  for (std::size_t i = 1; i < files.size(); ++i) {
    Command(ID_FILE_NEXT);
    EXPECT_EQ(Doc()->m_strPath, LowerNarrow(files[i]));
    EXPECT_EQ(PaneText(1), std::to_wstring(3 + i) + L"x2 (24BPP)");
  }
  PressKey(VK_BACK);
  EXPECT_EQ(Doc()->m_strPath, LowerNarrow(files[5]));
  EXPECT_TRUE(ShowsTheTestPicture(8, 2));
  PressKey(VK_BACK);
  EXPECT_EQ(Doc()->m_strPath, LowerNarrow(files[4]));
  EXPECT_TRUE(ShowsTheTestPicture(7, 2, kHeicTolerance));
  PressKey(VK_BACK);
  PressKey(VK_BACK);
  EXPECT_EQ(Doc()->m_strPath, LowerNarrow(files[2]));
  EXPECT_TRUE(ShowsTheTestPicture(5, 2));
  PressKey(VK_BACK);
  PressKey(VK_BACK);
  EXPECT_EQ(Doc()->m_strPath, LowerNarrow(files[0]));
  EXPECT_TRUE(ShowsTheTestPicture(3, 2));
}

// Confirming the settings dialog with another folder loads that folder's plug-ins;
// those loaded before stay loaded until the program ends, so the formats still open.
TEST_F(PluginPackTest, PointingTheSettingsElsewhereKeepsTheLoadedPlugIns) {
  const auto elsewhere = m_dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::wstring wide = elsewhere.wstring();
  {
    DialogAnswerer answer([&](HWND dlg) {
      ::SendMessageW(::GetDlgItem(dlg, IDC_SPI_DIR), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
      ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
    });
    Command(ID_TOOLS_SETTINGS);
  }
  Pump();
  EXPECT_EQ(Doc()->m_strSpiDir, elsewhere.string());
  EXPECT_FALSE(Doc()->m_bPluginsLoaded);
  EXPECT_EQ(Doc()->m_pluginList.GetSize(), kPlugins);
  const std::string jxl = m_dir.Write("still.jxl", Made("4x3.jxl"));
  EXPECT_TRUE(Doc()->OpenPicture(jxl));
  EXPECT_TRUE(ShowsTheTestPicture(4, 3));
  const std::string path = m_dir.Write("still.webp", MakeWebp(4, 3));
  EXPECT_TRUE(Doc()->OpenPicture(path));
  EXPECT_TRUE(ShowsTheTestPicture(4, 3));
  // The next start takes the new folder only: no plug-in, so the format is refused.
  Quit();
  ASSERT_TRUE(theApp.InitInstance());
  m_running = true;
  EXPECT_EQ(Doc()->m_pluginList.GetSize(), 0);
  EXPECT_FALSE(Doc()->OpenPicture(path));
}

}  // namespace
