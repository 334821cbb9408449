// The 64-bit program with 32-bit plug-ins in its plug-in folder: the settings dialog
// loads them through the helper, the open dialog lists their types, folder browsing
// and opening use them, and one that crashes, hangs or answers nonsense leaves the
// picture on screen.
#include <gtest/gtest.h>

#include <string>

#include "app/resource.h"
#include "plugins/spi_helper.h"
#include "tests/app/app_harness.h"
#include "tests/plugins/testspi_files.h"

namespace {

using namespace app_test;
using testing_support::Bytes;

class HelperAppTest : public RunningAppTest {};

std::string Lower(std::string path) {
  for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return path;
}

TEST_F(HelperAppTest, SettingsOpenDialogAndBrowsingSeeThe32BitPlugins) {
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install32(spiDir, "pgm");
  testspi::Install(spiDir, "mag");
  Settings(spiDir.wstring().c_str(), IDOK);
  EXPECT_TRUE(Doc()->m_bPluginsLoaded);
  const std::vector<std::wstring> filters = OpenDialogFilters();
  ASSERT_EQ(filters.size(), 5u);
  EXPECT_EQ(filters[3].rfind(L"MAG picture", 0), 0u);
  EXPECT_EQ(filters[4].rfind(L"PGM/PPM picture", 0), 0u);

  // a.bmp, b.pgm (a picture through the helper only), c.txt, d.bmp.
  const std::string a = m_dir.Write("a.bmp", MakeBmp(30, 20));
  const std::string b = m_dir.Write("b.pgm", testspi::Pgm(7, 5, Bytes(35, 0x80)));
  m_dir.Write("c.txt", {'n', 'o'});
  const std::string d = m_dir.Write("d.bmp", MakeBmp(9, 8));
  ASSERT_TRUE(OpenFile(a));
  EXPECT_EQ(Doc()->ListPictureFiles().size(), 3u);
  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(b));
  EXPECT_EQ(PaneText(1), L"7x5 (24BPP)");
  EXPECT_EQ(Doc()->m_pDib->GetPixelAddress(6, 4)[1], 0x80);
  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(d));
  Command(ID_FILE_PREVIOUS);
  EXPECT_EQ(Doc()->m_strPath, Lower(b));
}

// What the user sees of the picture: caption, size text and pixels.
struct Shown {
  std::wstring caption, size;
  Bytes pixels;
  bool operator==(const Shown&) const = default;
};

Shown Showing() { return {WindowText(Frame()), PaneText(1), Pixels()}; }

// Each bad plug-in claims the file and fails in its way; the picture on screen stays,
// and a good picture through the helper opens afterwards.
TEST_F(HelperAppTest, APluginThatCrashesHangsOrAnswersNonsenseKeepsThePicture) {
  const std::string good = m_dir.Write("good.bmp", MakeBmp(40, 30));
  const std::string pgm = m_dir.Write("p.pgm", testspi::Pgm(5, 3, Bytes(15, 9)));
  for (const char* variant : {"crash", "hang", "bad6", "bad7"}) {
    SCOPED_TRACE(variant);
    const auto spiDir = m_dir.path() / variant;
    testspi::Install32(spiDir, variant);
    Settings(spiDir.wstring().c_str(), IDOK);
    ASSERT_TRUE(Doc()->m_bPluginsLoaded);
    ASSERT_TRUE(OpenFile(good));
    const Shown before = Showing();
    EXPECT_FALSE(OpenFile(pgm));
    EXPECT_TRUE(Showing() == before);
  }
  // The good plug-in, loaded last, still decodes through a new helper.
  const auto goodDir = m_dir.path() / "good";
  testspi::Install32(goodDir, "pgm");
  Settings(goodDir.wstring().c_str(), IDOK);
  EXPECT_TRUE(OpenFile(pgm));
  EXPECT_EQ(PaneText(1), L"5x3 (24BPP)");
}

}  // namespace
