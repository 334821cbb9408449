// The document on its own, with no application and no window: it takes its settings
// from the profile it is handed and keeps its view settings there.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "docview/ml_doc.h"
#include "docview/profile.h"
#include "framework/profile.h"
#include "tests/plugins/testspi_files.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;

// A profile in memory: strings and numbers by "section\entry".
class MemoryProfile : public CProfile {
 public:
  std::string GetProfileString(const char* section, const char* entry, const char* def) override {
    const auto found = m_strings.find(Key(section, entry));
    return found == m_strings.end() ? def : found->second;
  }
  UINT GetProfileInt(const char* section, const char* entry, int def) override {
    const auto found = m_ints.find(Key(section, entry));
    return found == m_ints.end() ? static_cast<UINT>(def) : found->second;
  }
  BOOL WriteProfileString(const char* section, const char* entry, const char* value) override {
    m_strings[Key(section, entry)] = value;
    return TRUE;
  }
  BOOL WriteProfileInt(const char* section, const char* entry, int value) override {
    m_ints[Key(section, entry)] = static_cast<UINT>(value);
    return TRUE;
  }

  static std::string Key(const char* section, const char* entry) { return std::string(section) + "\\" + entry; }
  std::map<std::string, std::string> m_strings;
  std::map<std::string, UINT> m_ints;
};

TEST(DocumentProfile, SettingsComeFromTheProfileItIsGivenAndGoBackThere) {
  testing_support::TempDir dir;
  const auto spiDir = dir.path() / "spi";
  testspi::Install(spiDir, "pgm");
  MemoryProfile profile;
  profile.m_strings[MemoryProfile::Key(kSettingsSection, kSpiDirEntry)] = spiDir.string();
  profile.m_ints[MemoryProfile::Key(kSettingsSection, kFitLargeEntry)] = 1;

  CMLDoc doc(profile);
  EXPECT_EQ(doc.m_strSpiDir, spiDir.string());
  EXPECT_TRUE(doc.m_bPluginsLoaded);
  EXPECT_EQ(doc.m_pluginList.GetSize(), 1);
  EXPECT_TRUE(doc.FitLarge());
  EXPECT_FALSE(doc.m_bAutoRotate);
  // The profile's plug-in reads a format no built-in reader does.
  EXPECT_TRUE(doc.OpenPicture(dir.Write("gray.pgm", testspi::Pgm(7, 5, Bytes(35, 0x80)))));
  EXPECT_EQ(doc.m_nWidth, 7);

  doc.SetAutoRotate(TRUE);
  doc.SetFitLarge(FALSE);
  EXPECT_EQ(profile.m_ints[MemoryProfile::Key(kSettingsSection, kAutoRotateEntry)], 1u);
  EXPECT_EQ(profile.m_ints[MemoryProfile::Key(kSettingsSection, kFitLargeEntry)], 0u);
  EXPECT_EQ(profile.m_strings.size(), 1u) << "the document writes only its view settings";
}

TEST(DocumentProfile, AnEmptyProfileMeansSpiBesideTheCurrentFolderAndBothSettingsOff) {
  MemoryProfile profile;
  CMLDoc doc(profile);
  EXPECT_EQ(doc.m_strSpiDir, std::filesystem::current_path().string() + "\\spi");
  EXPECT_FALSE(doc.FitLarge());
  EXPECT_FALSE(doc.m_bAutoRotate);
  EXPECT_TRUE(profile.m_strings.empty());
  EXPECT_TRUE(profile.m_ints.empty());
}

}  // namespace
