// The kept folder listing against a fresh, independent one (a plain enumeration of the
// folder, every file asked anew) after each change a user's folder sees: files added
// and deleted while the folder's time is set back, files rewritten in place, files
// another program holds with no sharing while the folder is first listed (on Windows,
// where files have share modes).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "files/folder_browser.h"
#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "platform/file.h"
#include "tests/plugins/testspi_files.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

Bytes Pgm() { return testspi::Pgm(3, 2, Bytes(6, 0x80)); }
// As long as Pgm(), and refused by the plug-in.
Bytes NotPgm() {
  Bytes bytes = Pgm();
  bytes[0] = 'X';
  return bytes;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of files written long ago: a built-in picture, two the plug-in takes and
// one it refuses; in the temporary folder, or in `pictures` when given.
struct Folder {
  TempDir dir;
  CSpiPluginList plugins;
  std::filesystem::path pictures;
  explicit Folder(std::filesystem::path at = {}) : pictures(at.empty() ? dir.path() / "pictures" : at) {
    std::filesystem::create_directories(pictures);
    testspi::Install(dir.path() / "spi", "pgm");
    EXPECT_EQ(plugins.LoadDirectory((dir.path() / "spi").string().c_str()), 1);
    Put("a.bmp", {'B', 'M'});
    Put("b.pgm", Pgm());
    Put("c.pgm", Pgm());
    Put("d.dat", {'n', 'o'});
    Age(Pictures());
  }
  std::filesystem::path Pictures() const { return pictures; }
  std::string Path(const std::string& name) const { return (Pictures() / name).string(); }
  // Writes the file and dates it long ago.
  void Put(const std::string& name, const Bytes& bytes) const {
    Write(Pictures() / name, bytes);
    Age(Pictures() / name);
  }
  static void Age(const std::filesystem::path& path) { EXPECT_TRUE(testing_support::AgeFile(path)) << path; }
  // What a listing made now holds: the folder's files enumerated by the standard
  // library, those with a built-in extension or that the plug-in takes, lower-cased,
  // in byte order.
  std::vector<std::string> Fresh() { return Fresh(plugins); }
  std::vector<std::string> Fresh(CSpiPluginList& with) {
    std::vector<std::string> list;
    for (const auto& entry : std::filesystem::directory_iterator(Pictures())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = (Pictures() / entry.path().filename()).string();
      if (ChooseReader(path) != PictureReader::kPlugin || (with.GetSize() > 0 && with.IsSupported(path.c_str()) != 0))
        list.push_back(LowerPath(path));
    }
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    return list;
  }
};

// Runs `change` and sets the last-write time of the file or folder back to what it
// was before.
void WithTimeSetBack(const std::filesystem::path& path, const std::function<void()>& change) {
#ifdef _WIN32
  const HANDLE h = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{};
  ASSERT_TRUE(::GetFileTime(h, nullptr, nullptr, &written));
  change();
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
  ::CloseHandle(h);
#else
  const auto written = std::filesystem::last_write_time(path);
  change();
  std::filesystem::last_write_time(path, written);
#endif
}

// Waits until the file or folder was last written and last changed more than two
// seconds ago: a change after that is in another tick of any file system's clock.
void WaitUntilSettled(const std::filesystem::path& path) {
  platform::FileStamp stamp;
  std::int64_t changed = 0;
  ASSERT_TRUE(platform::GetFileStamp(path.string().c_str(), &stamp));
  ASSERT_TRUE(platform::GetChangeTime(path.string().c_str(), &changed));
  const std::int64_t last = std::max(stamp.lastWrite, changed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!platform::IsSettled(last, platform::CurrentFileTime()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(platform::IsSettled(last, platform::CurrentFileTime()));
}

#ifdef _WIN32
// The file held open by another program, with no sharing, while `during` runs.
void WhileHeld(const std::string& path, const std::function<void()>& during) {
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  during();
  ::CloseHandle(h);
}
#endif

TEST(FolderListing, TheKeptListingIsTheFreshOneAfterEveryChange) {
  const struct {
    const char* name;
    // Whether the first listing is kept (no file left unanswered).
    bool kept;
    // Runs the first listing (through `list`) and changes the folder around it.
    std::function<void(Folder&, const std::function<void()>& list)> change;
  } cases[] = {
      {"a file added and the folder's time set back", true,
       [](Folder& f, const std::function<void()>& list) {
         list();
         WithTimeSetBack(f.Pictures(), [&] { f.Put("e.pgm", Pgm()); });
       }},
      {"a file deleted and the folder's time set back", true,
       [](Folder& f, const std::function<void()>& list) {
         list();
         WithTimeSetBack(f.Pictures(), [&] { std::filesystem::remove(f.Pictures() / "b.pgm"); });
       }},
      {"a file the plug-in takes rewritten in place with bytes it refuses", true,
       [](Folder& f, const std::function<void()>& list) {
         list();
         f.Put("b.pgm", {'n', 'o'});
       }},
      {"a file the plug-in refuses rewritten in place with bytes it takes", true,
       [](Folder& f, const std::function<void()>& list) {
         list();
         f.Put("d.dat", Pgm());
       }},
      {"a file rewritten just after it was written and listed, with bytes it takes, its size and time kept", true,
       [](Folder& f, const std::function<void()>& list) {
         Write(f.Pictures() / "d.dat", NotPgm());
         list();
         WithTimeSetBack(f.Pictures() / "d.dat", [&] { Write(f.Pictures() / "d.dat", Pgm()); });
         WaitUntilSettled(f.Pictures() / "d.dat");
       }},
#ifdef _WIN32
      {"a file held with no sharing during the first listing, then released", false,
       [](Folder& f, const std::function<void()>& list) { WhileHeld(f.Path("c.pgm"), list); }},
      {"a file the plug-in refuses held during the first listing, then given bytes it takes", false,
       [](Folder& f, const std::function<void()>& list) {
         WhileHeld(f.Path("d.dat"), list);
         f.Put("d.dat", Pgm());
       }},
#endif
  };
  // The folders made and dated first, then left alone until their times are older
  // than a tick: only then is a listing kept.
  std::vector<std::unique_ptr<Folder>> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) folders.push_back(std::make_unique<Folder>());
  for (const auto& folder : folders) WaitUntilSettled(folder->Pictures());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    Folder& folder = *folders[i];
    CFolderListing listing;
    std::vector<std::string> first;
    c.change(folder, [&] {
      first = listing.List(folder.Path("a.bmp"), folder.plugins, 1);
      EXPECT_EQ(listing.List(folder.Path("a.bmp"), folder.plugins, 1), first);
      // The second listing is the one kept, unless a file could not be asked about.
      EXPECT_EQ(listing.SearchCount(), c.kept ? 1 : 2);
    });
    EXPECT_FALSE(first.empty());
    const std::vector<std::string> fresh = folder.Fresh();
    EXPECT_NE(fresh, first) << "the change changed nothing";
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), folder.plugins, 1), fresh);
  }
}

// The plug-in list changes under a kept listing (the settings dialog loads it again,
// with another generation): the folder is listed again with the new plug-ins, though
// the folder itself did not change; with the same generation the listing is kept.
TEST(FolderListing, TheKeptListingIsMadeAgainWhenThePluginListChanges) {
  CSpiPluginList none;
  const struct {
    const char* name;
    bool pluginsBefore, pluginsAfter;
  } cases[] = {
      {"plug-ins loaded where there were none", false, true},
      {"the plug-ins gone", true, false},
  };
  std::vector<std::unique_ptr<Folder>> folders;
  for (std::size_t i = 0; i < std::size(cases); ++i) folders.push_back(std::make_unique<Folder>());
  for (const auto& folder : folders) WaitUntilSettled(folder->Pictures());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    Folder& folder = *folders[i];
    CSpiPluginList& before = c.pluginsBefore ? folder.plugins : none;
    CSpiPluginList& after = c.pluginsAfter ? folder.plugins : none;
    CFolderListing listing;
    const std::vector<std::string> first = listing.List(folder.Path("a.bmp"), before, 1);
    EXPECT_EQ(first, folder.Fresh(before));
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), before, 1), first);
    ASSERT_EQ(listing.SearchCount(), 1) << "the first listing was not kept";
    const std::vector<std::string> fresh = folder.Fresh(after);
    ASSERT_NE(fresh, first) << "the plug-ins changed nothing";
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), after, 2), fresh);
    EXPECT_EQ(listing.SearchCount(), 2);
    // Kept again under the new generation.
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), after, 2), fresh);
    EXPECT_EQ(listing.SearchCount(), 2);
  }
}

// A folder reached through a directory link (made by the test's set-up, named in
// MILARO_LINKED_FOLDER): the time read is not the one its entries change, so a file
// added or deleted while the time stays is seen at the next step all the same.
TEST(FolderListing, AFolderReachedThroughALinkIsListedAtEveryStep) {
#ifndef _WIN32
  GTEST_SKIP() << "the link's own time is read on Windows only";
#else
  const char* linked = std::getenv("MILARO_LINKED_FOLDER");
  if (!linked || !*linked) GTEST_SKIP() << "no linked folder set up";
  std::string path = linked;
  // A path of the system the tests run on is reached through Wine's Z: drive.
  if (path[0] == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  const std::filesystem::path link = path;
  ASSERT_TRUE(::GetFileAttributesW(link.wstring().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  for (const auto& entry : std::filesystem::directory_iterator(link)) std::filesystem::remove(entry.path());
  Folder folder(link);
  CFolderListing listing;
  const std::vector<std::string> first = listing.List(folder.Path("a.bmp"), folder.plugins, 1);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first, folder.Fresh());
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"a file added", [&] { folder.Put("e.pgm", Pgm()); }},
      {"a file deleted", [&] { std::filesystem::remove(folder.Pictures() / "b.pgm"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = folder.Fresh();
    WithTimeSetBack(link, c.change);
    ASSERT_NE(folder.Fresh(), before);
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), folder.plugins, 1), folder.Fresh());
  }
#endif
}

TEST(FolderListing, FolderOfKeepsTheClosingSeparator) {
  EXPECT_EQ(FolderOf("C:\\pics\\a.jpg"), "C:\\pics\\");
  EXPECT_EQ(FolderOf("/tmp/pics/a.jpg"), "/tmp/pics/");
  EXPECT_EQ(FolderOf("C:a.jpg"), "C:");
  EXPECT_EQ(FolderOf("a.jpg"), "");
  // 表 is 0x95 0x5C in code page 932: its second byte is no separator.
  EXPECT_EQ(FolderOf("C:\\\x95\x5C\\a.jpg"), "C:\\\x95\x5C\\");
  EXPECT_EQ(FolderOf("C:\\x\\\x95\x5C.jpg"), "C:\\x\\");
}

// Built-in extensions by name alone; any other file by the plug-in's answer.
TEST(FolderListing, ListsPictureFilesSortedByBytesAfterLowerCasing) {
  TempDir dir;
  testspi::Install(dir.path() / "spi", "pgm");
  CSpiPluginList plugins;
  ASSERT_EQ(plugins.LoadDirectory((dir.path() / "spi").string().c_str()), 1);
  std::filesystem::create_directory(dir.path() / "pictures");
  const std::filesystem::path pictures = dir.path() / "pictures";
  for (const char* name : {"c.bmp", "a.jpg", "B.PNG", "x.bmp", "notes.txt", "file10.jpg", "file2.jpg", "1.png",
                           "noext"})
    Write(pictures / name, {'x'});
  Write(pictures / "d.pgm", Pgm());
  Write(pictures / "E.DAT", Pgm());
  std::filesystem::create_directory(pictures / "x.jpg");  // folders never enter the listing

  const std::string folder = pictures.string() + "/";
  CFolderListing listing;
  const auto& list = listing.List(folder + "a.jpg", plugins, 1);
  std::vector<std::string> expected;
  for (const char* name : {"1.png", "a.jpg", "b.png", "c.bmp", "d.pgm", "e.dat", "file10.jpg", "file2.jpg", "x.bmp"})
    expected.push_back(LowerPath(folder + name));
  EXPECT_EQ(list, expected);
}

TEST(FolderListing, EmptyPathOrMissingFolderListsNothing) {
  CSpiPluginList plugins;
  CFolderListing listing;
  EXPECT_TRUE(listing.List("", plugins, 1).empty());
  TempDir dir;
  EXPECT_TRUE(listing.List((dir.path() / "gone" / "a.jpg").string(), plugins, 1).empty());
}

TEST(FolderListing, ListsEveryPictureOfALargeFolder) {
  TempDir dir;
  for (int i = 0; i < 1100; ++i) dir.Write("p" + std::to_string(i) + ".bmp", {});
  const std::string folder = dir.path().string() + "/";
  CSpiPluginList plugins;
  CFolderListing listing;
  const auto& list = listing.List(folder + "p0.bmp", plugins, 1);
  ASSERT_EQ(list.size(), 1100u);
  // The last picture of the folder can be reached and steps like any other.
  const std::string last = LowerPath(folder + "p999.bmp");
  EXPECT_EQ(list.back(), last);
  EXPECT_EQ(FindNextIndex(list, last), -1);
  EXPECT_EQ(list[FindPreviousIndex(list, last)], LowerPath(folder + "p998.bmp"));
}

TEST(FolderBrowser, NeighboursAndEnds) {
  const std::vector<std::string> list = {"a.jpg", "b.png", "c.bmp"};
  struct Case {
    const char* current;
    int previous, next;
  } cases[] = {{"a.jpg", -1, 1}, {"b.png", 0, 2}, {"c.bmp", 1, -1}, {"gone.jpg", -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindPreviousIndex(list, c.current), c.previous) << c.current;
    EXPECT_EQ(FindNextIndex(list, c.current), c.next) << c.current;
  }
  const std::vector<std::string> one = {"a.jpg"};
  EXPECT_EQ(FindPreviousIndex(one, "a.jpg"), -1);
  EXPECT_EQ(FindNextIndex(one, "a.jpg"), -1);
}

}  // namespace
