/*
 * Exercises CSpiPluginList end to end: plug-in libraries are installed into temporary folders,
 * loaded with LoadDirectory, and then asked to recognise files, decode pictures or supply file
 * dialog filter text. Load order runs through these tests, because it sets the index of a plug-in
 * in the list, who is asked first to decode, and the sequence of filter entries. Where that order
 * matters, plug-ins go into separate folders loaded by separate calls. What a library was asked is
 * read back through testspi::CallLog, which belongs to the loaded library and starts empty when it
 * is loaded afresh.
 */
#include "plugins/spi_plugin_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/local_memory.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Records every OnPluginAdded call.
class RecordingList : public CSpiPluginList {
 public:
  // Records first, then returns the base class result, so the list behaves as it would without the
  // recording.
  int OnPluginAdded(const char* fileName, const char* text, int count) override {
    added.push_back(std::string(fileName) + "|" + text + "|" + std::to_string(count));
    return CSpiPluginList::OnPluginAdded(fileName, text, count);
  }
  std::vector<std::string> added;
};

// The result has no trailing separator, so LoadDirectory has to supply one itself before it
// searches the folder.
std::string Folder(const TempDir& dir, const std::string& sub) {
  return (dir.path() / sub).string();
}

std::string Spi(const std::string& base) { return base + testspi::Suffix(); }

// Frees both handles when the test scope ends, which also covers an ASSERT that returns early.
// Both start as null, so a test can tell whether GetPicture set them.
struct Handles {
  HLOCAL info = nullptr;
  HLOCAL bits = nullptr;
  ~Handles() {
    platform::LocalFree(info);
    platform::LocalFree(bits);
  }
};

// Six libraries match the search pattern, but only "pgm" and "ver_im" are kept, so the return
// value counts kept plug-ins rather than files found.
TEST(SpiPluginList, LoadDirectoryKeepsPictureKindsOnly) {
  TempDir dir;
  for (const char* variant : {"pgm", "ver_im", "ver_am", "ver_cn", "ver_lower", "noinfo"})
    testspi::Install(dir.path() / "spi", variant);
  dir.Write("spi/readme.txt", {'x'});
  RecordingList list;
  EXPECT_EQ(list.LoadDirectory(Folder(dir, "spi").c_str()), 2);
  ASSERT_EQ(list.GetSize(), 2);
  // Sorted before comparing, since the order in which a folder's files are found is not fixed.
  std::vector<std::string> names = {list[0].m_strFileName, list[1].m_strFileName};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{Spi("pgm"), Spi("ver_im")}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(list[i].Module(), nullptr);
    EXPECT_TRUE(list[i].m_nType & 0x01);
  }
  ASSERT_EQ(list.added.size(), 2u);
  // The text is empty and the count already includes the new plug-in: the first call reports 1,
  // the second 2.
  EXPECT_EQ(list.added[0], list[0].m_strFileName + "||1");
  EXPECT_EQ(list.added[1], list[1].m_strFileName + "||2");
}

TEST(SpiPluginList, LaterCallsSkipNamesLoadedBeforeWhateverTheirCase) {
  TempDir dir;
  testspi::Install(dir.path() / "one", "pgm", Spi("pgm"));
  testspi::Install(dir.path() / "one", "mag", Spi("mag"));
  testspi::Install(dir.path() / "two", "pgm", Spi("PGM"));
  testspi::Install(dir.path() / "two", "pipic", Spi("pipic"));
  RecordingList list;
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "one").c_str()), 2);
  // The same folder again: every library is loaded, found present and dropped.
  EXPECT_EQ(list.LoadDirectory(Folder(dir, "one").c_str()), 0);
  EXPECT_EQ(list.GetSize(), 2);
  // A text ending in a backslash names the same folder.
  EXPECT_EQ(list.LoadDirectory((Folder(dir, "one") + "\\").c_str()), 0);
  // Folder "two" holds two libraries, but PGM differs from the loaded pgm only in case and is
  // dropped, so just pipic counts.
  EXPECT_EQ(list.LoadDirectory(Folder(dir, "two").c_str()), 1);
  ASSERT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list[2].m_strFileName, Spi("pipic"));
  // The count passed on is the size of the whole list, 3, not the 1 added by this call.
  EXPECT_EQ(list.added.back(), Spi("pipic") + "||3");
  // Three calls in total: dropped duplicates are not reported to OnPluginAdded.
  EXPECT_EQ(list.added.size(), 3u);
}

#ifndef _WIN32
// Only a case-sensitive file system holds both names in one folder.
TEST(SpiPluginList, NamesOfOneCallAreNotComparedWithEachOther) {
  TempDir dir;
  testspi::Install(dir.path(), "pgm", "same.spi");
  testspi::Install(dir.path(), "pgm", "SAME.spi");
  CSpiPluginList list;
  EXPECT_EQ(list.LoadDirectory(dir.path().string().c_str()), 2);
}
#endif

// With a backslash added, "x" would search inside a folder x that does not exist and find nothing.
// Without it, "x" acts as a name prefix and matches only xa, while the empty text matches both xa
// and b in the current folder.
TEST(SpiPluginList, ShortDirectoryTextsGetNoBackslash) {
  TempDir dir;
  testspi::Install(dir.path(), "pgm", Spi("xa"));
  testspi::Install(dir.path(), "mag", Spi("b"));
  // The current directory is shared by the whole process, so it is put back before the checks and
  // later tests are not affected.
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  CSpiPluginList one, empty;
  const int fromOneByte = one.LoadDirectory("x");   // pattern "x*.spi"
  const int fromEmpty = empty.LoadDirectory("");    // pattern "*.spi"
  std::filesystem::current_path(saved);
  EXPECT_EQ(fromOneByte, 1);
  EXPECT_EQ(fromEmpty, 2);
}

TEST(SpiPluginList, NothingToLoad) {
  TempDir dir;
  dir.Write("empty/readme.txt", {'x'});
  CSpiPluginList list;
  EXPECT_EQ(list.LoadDirectory(Folder(dir, "empty").c_str()), 0);
  EXPECT_EQ(list.LoadDirectory(Folder(dir, "missing").c_str()), 0);
  EXPECT_EQ(list.LoadDirectory(nullptr), 0);
  EXPECT_EQ(list.GetSize(), 0);
  const std::string file = dir.Write("a.pgm", testspi::Pgm(1, 1, {1}));
  EXPECT_EQ(list.IsSupported(file.c_str()), 0);
  Handles h;
  // The file exists and the arguments are valid, so 2 here means that no plug-in decoded it.
  EXPECT_EQ(list.GetPicture(file.c_str(), &h.info, &h.bits, nullptr), 2);
  EXPECT_EQ(list.CountFilterEntries(), 0);
}

TEST(SpiPluginList, IsSupportedAcceptsAnyNonZeroAnswer) {
  TempDir dir;
  const std::string pgm = dir.Write("a.pgm", testspi::Pgm(1, 1, {1}));
  const std::string text = dir.Write("a.txt", {'t'});
  CSpiPluginList decoder, anything;
  testspi::Install(dir.path() / "d", "pgm");
  testspi::Install(dir.path() / "s", "supports2");
  ASSERT_EQ(decoder.LoadDirectory(Folder(dir, "d").c_str()), 1);
  ASSERT_EQ(anything.LoadDirectory(Folder(dir, "s").c_str()), 1);
  EXPECT_EQ(decoder.IsSupported(pgm.c_str()), 1);
  EXPECT_EQ(decoder.IsSupported(text.c_str()), 0);
  EXPECT_EQ(decoder.IsSupported((dir.path() / "missing").string().c_str()), 0);
  EXPECT_EQ(anything.IsSupported(text.c_str()), 1);
  // ... but decoding needs exactly 1.
  Handles h;
  // Drops the entry left by IsSupported above, so that the log shows GetPicture's calls alone. The
  // single S entry then proves that the plug-in was asked but never told to decode.
  testspi::ResetLog(anything[0]);
  EXPECT_EQ(anything.GetPicture(pgm.c_str(), &h.info, &h.bits, nullptr), 2);
  EXPECT_EQ(testspi::CallLog(anything[0]), "S:b ");
}

TEST(SpiPluginList, GetPictureChecksArgumentsAndFile) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "d").c_str()), 1);
  const std::string file = dir.Write("a.pgm", testspi::Pgm(1, 1, {1}));
  const std::string missing = (dir.path() / "missing.pgm").string();
  Handles h;
  EXPECT_EQ(list.GetPicture(nullptr, &h.info, &h.bits, nullptr), 8);
  EXPECT_EQ(list.GetPicture(file.c_str(), nullptr, &h.bits, nullptr), 8);
  // Both the file and an argument are bad here; getting 8 rather than 6 shows that arguments are
  // checked before the file is opened.
  EXPECT_EQ(list.GetPicture(missing.c_str(), &h.info, nullptr, nullptr), 8);
  EXPECT_EQ(list.GetPicture(missing.c_str(), &h.info, &h.bits, nullptr), 6);
  EXPECT_EQ(list.GetPicture(dir.path().string().c_str(), &h.info, &h.bits, nullptr), 6);
  // All five calls were refused before the plug-in was asked anything.
  EXPECT_EQ(testspi::CallLog(list[0]), "");
}

TEST(SpiPluginList, GetPictureHandsBackThePictureAndItsInfo) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgmtext");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "d").c_str()), 1);
  // 2 x 3 pixels at 3 bytes each make the 18 bytes of data.
  const std::string file = dir.Write("a.ppm", testspi::Ppm(2, 3, Bytes(18, 0x40)));
  Handles h;
  SpiPictureInfo info;
  // Filled with a non-zero pattern so that the zero density checked below can only come from
  // GetPicture or the plug-in writing to it.
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(list.GetPicture(file.c_str(), &h.info, &h.bits, &info), 0);
  ASSERT_NE(h.info, nullptr);
  ASSERT_NE(h.bits, nullptr);
  // Declared after the Handles object, so it is destroyed first and the memory is unlocked before
  // it is freed.
  platform::ScopedLocalLock lock(h.info);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(lock.get());
  EXPECT_EQ(header->biWidth, 2);
  EXPECT_EQ(header->biHeight, 3);
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 3);
  EXPECT_EQ(info.x_density, 0);  // cleared before the plug-in filled it
  ASSERT_NE(info.hTextInfo, nullptr);
  // The text handle is the caller's to release, and Handles does not cover it.
  platform::ScopedLocal text(info.hTextInfo);
  // Asked with the zero-padded header buffer, a progress callback, flags 0 and user data 0.
  EXPECT_EQ(testspi::CallLog(list[0]), "S:b P:0 N:0 ");
}

TEST(SpiPluginList, AFailingPluginPassesTheFileOn) {
  const char* failing[] = {"result1", "result3", "nogetpicture", "bad1", "bad2", "bad3", "bad4"};
  TempDir dir;
  const std::string file = dir.Write("a.pgm", testspi::Pgm(2, 2, {1, 2, 3, 4}));
  testspi::Install(dir.path() / "good", "pgm");
  for (const char* variant : failing) {
    testspi::Install(dir.path() / variant, variant);
    // The same failing library is tried alone, where the result is 2, and ahead of a working one,
    // where the file must still be decoded.
    CSpiPluginList alone, first;
    ASSERT_EQ(alone.LoadDirectory(Folder(dir, variant).c_str()), 1);
    ASSERT_EQ(first.LoadDirectory(Folder(dir, variant).c_str()), 1);
    ASSERT_EQ(first.LoadDirectory(Folder(dir, "good").c_str()), 1);
    Handles a, b;
    EXPECT_EQ(alone.GetPicture(file.c_str(), &a.info, &a.bits, nullptr), 2) << variant;
    // A failed call leaves both handles null, so the caller has nothing to free.
    EXPECT_EQ(a.info, nullptr) << variant;
    EXPECT_EQ(a.bits, nullptr) << variant;
    EXPECT_EQ(first.GetPicture(file.c_str(), &b.info, &b.bits, nullptr), 0) << variant;
    EXPECT_NE(b.bits, nullptr) << variant;
  }
}

TEST(SpiPluginList, ThePluginLoadedFirstDecodes) {
  TempDir dir;
  testspi::Install(dir.path() / "first", "pgm8");
  testspi::Install(dir.path() / "second", "pgm");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "first").c_str()), 1);
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "second").c_str()), 1);
  const std::string file = dir.Write("a.pgm", testspi::Pgm(1, 1, {9}));
  Handles h;
  ASSERT_EQ(list.GetPicture(file.c_str(), &h.info, &h.bits, nullptr), 0);
  platform::ScopedLocalLock lock(h.info);
  EXPECT_EQ(static_cast<const BITMAPINFOHEADER*>(lock.get())->biBitCount, 8);
  // Once the first plug-in has decoded the file, the second is not even asked whether it supports
  // it.
  EXPECT_EQ(testspi::CallLog(list[1]), "");
}

TEST(SpiPluginList, BuildFilter) {
  const char* prefix = "画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|";
  CSpiPluginList none;
  // A null prefix is simply left out, and without plug-ins the combined entry for their formats is
  // missing too.
  EXPECT_STREQ(none.BuildFilter(nullptr), "全ファイル(*.*)|*.*|");
  EXPECT_EQ(std::string(none.BuildFilter(prefix)), std::string("全ファイル(*.*)|*.*|") + prefix);

  TempDir dir;
  testspi::Install(dir.path() / "one", "mag");
  testspi::Install(dir.path() / "two", "pipic");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "one").c_str()), 1);
  ASSERT_EQ(list.LoadDirectory(Folder(dir, "two").c_str()), 1);
  // One entry from mag and two from pipic; the all-files, prefix and combined entries are not
  // counted.
  EXPECT_EQ(list.CountFilterEntries(), 3);
  EXPECT_STREQ(list.BuildFilter(prefix),
               "全ファイル(*.*)|*.*|画像ﾌｧｲﾙ(jpg;png;bmp)|*.jpg;*.jpeg;*.png;*.bmp|"
               "SUSIE Plugin対応画像ファイル|*.mag;*.pi;*.pic|MAG picture (*.mag)|*.mag|"
               "Pi picture (*.pi)|*.pi|PIC picture (*.pic)|*.pic|");
}

TEST(SpiPluginList, EndingTheListUnloadsEveryPlugin) {
  TempDir dir;
  testspi::Install(dir.path() / "d", "pgm");
  const std::string copy = testspi::Install(dir.path() / "e", "pgm", Spi("other"));
  const std::string text = dir.Write("a.txt", {'t'});
  // An ASSERT inside the lambda returns from the lambda only, not from the test that calls it.
  auto load = [&](CSpiPluginList& list) {
    ASSERT_EQ(list.LoadDirectory(Folder(dir, "d").c_str()), 1);
    ASSERT_EQ(list.LoadDirectory(Folder(dir, "e").c_str()), 1);
  };
  {
    CSpiPluginList list;
    load(list);
    EXPECT_EQ(list.IsSupported(text.c_str()), 0);  // both are asked and keep a record
    EXPECT_EQ(testspi::CallLog(list[0]), "S:h ");
    EXPECT_EQ(testspi::CallLog(list[1]), "S:h ");
  }
  // Loaded again, each library starts with an empty record: the system had unloaded
  // it, instead of handing the still loaded copy back.
  {
    CSpiPluginList list;
    load(list);
    EXPECT_EQ(testspi::CallLog(list[0]), "");
    EXPECT_EQ(testspi::CallLog(list[1]), "");
  }
  // Had a library stayed loaded, its file could not be removed on Windows.
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing, so the message can be shown
  // with the failed check.
  EXPECT_TRUE(std::filesystem::remove(copy, ec)) << ec.message();
}

}  // namespace
