#include "plugins/spi_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "platform/local_memory.h"
#include "plugins/mbcs_text.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// True while the library at path is loaded in this process.
bool IsLoaded(const std::string& path) {
#ifdef _WIN32
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
#endif
}

bool IsEmpty(const CSpiPlugin& p) {
  return !p.Module() && p.m_strModulePath.empty() && p.m_strFileName.empty() && p.m_nType == 0 &&
         !p.Entries().m_pfnGetPluginInfo && !p.Entries().m_pfnIsSupported && !p.Entries().m_pfnGetPictureInfo &&
         !p.Entries().m_pfnGetPicture && !p.Entries().m_pfnGetPreview && !p.Entries().m_pfnGetArchiveInfo &&
         !p.Entries().m_pfnGetFileInfo && !p.Entries().m_pfnGetFile && !p.Entries().m_pfnConfigurationDlg;
}

void FreeBoth(HLOCAL& a, HLOCAL& b) {
  platform::LocalFree(a);
  platform::LocalFree(b);
  a = b = nullptr;
}

TEST(SpiPlugin, LoadBindsEntryPointsAndNames) {
  TempDir dir;
  const std::string path = testspi::Install(dir.path() / "sub.dir", "pgm", "My.Plugin" + testspi::Suffix());
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(path.c_str()), 1);
  EXPECT_NE(plugin.Module(), nullptr);
  EXPECT_TRUE(std::filesystem::equivalent(plugin.m_strModulePath, path)) << plugin.m_strModulePath;
  EXPECT_EQ(plugin.m_strFileName, "My.Plugin" + testspi::Suffix());
  EXPECT_EQ(plugin.m_nType, 0x01);
  EXPECT_NE(plugin.Entries().m_pfnGetPluginInfo, nullptr);
  EXPECT_NE(plugin.Entries().m_pfnIsSupported, nullptr);
  EXPECT_NE(plugin.Entries().m_pfnGetPictureInfo, nullptr);
  EXPECT_NE(plugin.Entries().m_pfnGetPicture, nullptr);
  EXPECT_NE(plugin.Entries().m_pfnGetPreview, nullptr);
  EXPECT_EQ(plugin.Entries().m_pfnGetArchiveInfo, nullptr);
  EXPECT_EQ(plugin.Entries().m_pfnConfigurationDlg, nullptr);
  EXPECT_TRUE(IsLoaded(path));
  plugin.Unload();
  EXPECT_TRUE(IsEmpty(plugin));
  EXPECT_FALSE(IsLoaded(path));
}

TEST(SpiPlugin, LoadFailsWithoutLibraryOrGetPluginInfo) {
  TempDir dir;
  const std::string noInfo = testspi::Install(dir.path(), "noinfo");
  const std::string notLibrary = dir.Write("text" + testspi::Suffix(), {'h', 'i'});
  CSpiPlugin plugin;
  for (const char* path : {noInfo.c_str(), notLibrary.c_str(), "no-such-plugin.spi",
                           static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(plugin.Load(path), 0) << (path ? path : "null");
    EXPECT_TRUE(IsEmpty(plugin));
  }
  EXPECT_FALSE(IsLoaded(noInfo));
}

TEST(SpiPlugin, TypeFromInterfaceVersionText) {
  const struct {
    const char* variant;
    int type;
  } cases[] = {{"pgm", 0x01},       {"ver_im", 0x81}, {"ver_am", 0x82},   {"ver_cn", 0x10},
               {"ver_lower", 0x00}, {"ver_short", 0}, {"ver_long", 0x01}};
  TempDir dir;
  for (const auto& c : cases) {
    CSpiPlugin plugin;
    ASSERT_EQ(plugin.Load(testspi::Install(dir.path(), c.variant).c_str()), 1) << c.variant;
    EXPECT_EQ(plugin.m_nType, c.type) << c.variant;
  }
}

TEST(SpiPlugin, LoadReleasesThePreviousLibraryAndMovesCarryTheReference) {
  TempDir dir;
  const std::string first = testspi::Install(dir.path(), "pgm", "first" + testspi::Suffix());
  const std::string second = testspi::Install(dir.path(), "pgm", "second" + testspi::Suffix());
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(first.c_str()), 1);
  ASSERT_EQ(plugin.Load(second.c_str()), 1);
  EXPECT_FALSE(IsLoaded(first));
  EXPECT_TRUE(IsLoaded(second));
  {
    CSpiPlugin moved(std::move(plugin));
    EXPECT_TRUE(IsEmpty(plugin));
    EXPECT_EQ(moved.m_strFileName, "second" + testspi::Suffix());
    char text[16] = {};
    EXPECT_EQ(moved.GetPluginInfo(0, text, sizeof text), 4);
    EXPECT_STREQ(text, "00IN");
    CSpiPlugin target;
    target = std::move(moved);
    EXPECT_TRUE(IsLoaded(second));
  }
  EXPECT_FALSE(IsLoaded(second));
}

TEST(SpiPlugin, FilterPairs) {
  TempDir dir;
  CSpiPlugin pgm, pipic, empty;
  ASSERT_EQ(pgm.Load(testspi::Install(dir.path(), "pgm").c_str()), 1);
  ASSERT_EQ(pipic.Load(testspi::Install(dir.path(), "pipic").c_str()), 1);
  char description[256], pattern[256];
  ASSERT_EQ(pgm.GetFilterPair(0, description, pattern, 256), 1);
  EXPECT_STREQ(description, "PGM/PPM picture");
  EXPECT_STREQ(pattern, "*.pgm;*.ppm");
  EXPECT_EQ(pgm.GetFilterPair(1, description, pattern, 256), 0);
  ASSERT_EQ(pipic.GetFilterPair(1, description, pattern, 256), 1);
  EXPECT_STREQ(description, "PIC picture");
  EXPECT_STREQ(pattern, "*.pic");
  EXPECT_EQ(empty.GetFilterPair(0, description, pattern, 256), 0);
  EXPECT_EQ(empty.GetPluginInfo(0, description, 256), 0);
}

TEST(SpiPlugin, IsSupportedFileAsksWithTheOpenFile) {
  TempDir dir;
  const std::string pgmFile = dir.Write("a.pgm", testspi::Pgm(1, 1, {7}));
  const std::string textFile = dir.Write("a.txt", {'h', 'e', 'l', 'l', 'o'});
  CSpiPlugin plugin, without;
  ASSERT_EQ(plugin.Load(testspi::Install(dir.path(), "pgm").c_str()), 1);
  ASSERT_EQ(without.Load(testspi::Install(dir.path(), "noissupported").c_str()), 1);
  EXPECT_EQ(plugin.IsSupportedFile(pgmFile.c_str()), 1);
  EXPECT_EQ(plugin.IsSupportedFile(textFile.c_str()), 0);
  EXPECT_EQ(testspi::CallLog(plugin), "S:h S:h ");
  testspi::ResetLog(plugin);
  EXPECT_EQ(plugin.IsSupportedFile((dir.path() / "missing.pgm").string().c_str()), 0);
  EXPECT_EQ(plugin.IsSupportedFile(nullptr), 0);
  EXPECT_EQ(testspi::CallLog(plugin), "");
  EXPECT_EQ(without.IsSupportedFile(pgmFile.c_str()), 0);
  EXPECT_EQ(without.IsSupported(pgmFile.c_str(), nullptr), 0);
}

// A PGM file behind 128 bytes of something else, as a MacBinary header puts it.
Bytes Behind128(const Bytes& file) {
  Bytes out(128 + file.size(), 'M');
  std::copy(file.begin(), file.end(), out.begin() + 128);
  return out;
}

TEST(SpiPlugin, PictureCallsRetryOnceAtOffset128) {
  const struct {
    const char* variant;
    bool behind128;
    int result;
    const char* log;  // "!cb": called with no progress callback, as this test does
  } cases[] = {
      {"pgm", false, 0, "P:0!cb "},
      {"pgm", true, 0, "P:0!cb P:128!cb "},
      {"failzero", true, 0, "P:0!cb P:128!cb "},
      {"failzero", false, 2, "P:0!cb P:128!cb "},
      {"result1", false, 1, "P:0!cb "},
      {"result3", true, 3, "P:0!cb P:128!cb "},
      {"result3", false, 2, "P:0!cb P:128!cb "},
  };
  TempDir dir;
  const Bytes pgm = testspi::Pgm(2, 2, {1, 2, 3, 4});
  const std::string plain = dir.Write("plain.pgm", pgm);
  const std::string behind = dir.Write("behind.pgm", Behind128(pgm));
  for (const auto& c : cases) {
    CSpiPlugin plugin;
    ASSERT_EQ(plugin.Load(testspi::Install(dir.path(), c.variant).c_str()), 1);
    HLOCAL info = nullptr, bits = nullptr;
    const char* file = (c.behind128 ? behind : plain).c_str();
    EXPECT_EQ(plugin.GetPicture(file, &info, &bits, nullptr, 0), c.result) << c.variant;
    EXPECT_EQ(testspi::CallLog(plugin), c.log) << c.variant;
    FreeBoth(info, bits);
  }
}

TEST(SpiPlugin, PictureInfoRetriesAtOffset128) {
  TempDir dir;
  const Bytes pgm = testspi::Pgm(3, 2, {1, 2, 3, 4, 5, 6});
  const std::string behind = dir.Write("behind.pgm", Behind128(pgm));
  const std::string plain = dir.Write("plain.pgm", pgm);
  CSpiPlugin plugin;
  ASSERT_EQ(plugin.Load(testspi::Install(dir.path(), "pgm").c_str()), 1);
  SpiPictureInfo info = {};
  EXPECT_EQ(plugin.GetPictureInfo(behind.c_str(), &info), 0);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(testspi::CallLog(plugin), "N:0 N:128 ");
  testspi::ResetLog(plugin);
  EXPECT_EQ(plugin.GetPictureInfo(plain.c_str(), &info), 0);
  EXPECT_EQ(testspi::CallLog(plugin), "N:0 ");
}

TEST(SpiPlugin, MissingEntryPointsGiveFixedAnswers) {
  TempDir dir;
  const std::string file = dir.Write("a.pgm", testspi::Pgm(1, 1, {7}));
  CSpiPlugin plugin, empty;
  ASSERT_EQ(plugin.Load(testspi::Install(dir.path(), "nogetpicture").c_str()), 1);
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_EQ(plugin.GetPicture(file.c_str(), &info, &bits, nullptr, 0), -1);
  EXPECT_EQ(empty.GetPicture(file.c_str(), &info, &bits, nullptr, 0), -1);
  SpiPictureInfo pictureInfo = {};
  EXPECT_EQ(empty.GetPictureInfo(file.c_str(), &pictureInfo), -1);
  EXPECT_EQ(empty.IsSupportedFile(file.c_str()), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
}

}  // namespace

namespace {

TEST(PluginNames, FileNamePartNeverSplitsADoubleByteCharacter) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\spi\\ifpgm.spi", "ifpgm.spi"},
      {"/usr/lib/spi/a.b.spi", "a.b.spi"},
      {"C:ifpgm.spi", "ifpgm.spi"},
      {"C:\\spi\\\x95\x5C.spi", "\x95\x5C.spi"},  // 表: its second byte is '\'
      {"C:\\\x95\x5C\\x.spi", "x.spi"},
      {"C:\\spi\\", ""},
      {"plain.spi", "plain.spi"},
  };
  for (const auto& c : cases) EXPECT_EQ(mbcs::FileNamePart(c.path), c.name) << c.path;
}

TEST(PluginNames, ClosingBackslashIsACharacterOfItsOwn) {
  EXPECT_TRUE(mbcs::EndsWithBackslash("C:\\spi\\"));
  EXPECT_FALSE(mbcs::EndsWithBackslash("C:\\spi"));
  EXPECT_FALSE(mbcs::EndsWithBackslash("C:\\\x95\x5C"));  // ends in 表
  EXPECT_TRUE(mbcs::EndsWithBackslash("C:\\\x95\x5C\\"));
  EXPECT_FALSE(mbcs::EndsWithBackslash(""));
}

TEST(PluginNames, NamesCompareWithoutCaseInTheCodePage) {
  EXPECT_TRUE(mbcs::EqualNoCase("IFPGM.SPI", "ifpgm.spi"));
  EXPECT_TRUE(mbcs::EqualNoCase("\x82\x60.spi", "\x82\x81.SPI"));  // full-width Ａ and ａ
  EXPECT_FALSE(mbcs::EqualNoCase("a.spi", "b.spi"));
  EXPECT_FALSE(mbcs::EqualNoCase("a.spi", "a.spi2"));
  // 0x83 0x41 is katakana ア, 0x83 0x61 katakana ッ: their trail bytes are "A" and "a".
  EXPECT_FALSE(mbcs::EqualNoCase("\x83\x41.spi", "\x83\x61.spi"));
}

}  // namespace
