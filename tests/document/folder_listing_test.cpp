// The kept folder listing against a fresh, independent one (every file asked anew)
// after each change a user's folder sees: here a file another program holds with no
// sharing while the folder is first listed (on Windows, where files have share modes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "document/folder_browse.h"
#include "document/folder_listing.h"
#include "document/picture_file.h"
#include "tests/plugins/testspi_files.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

Bytes Pgm() { return testspi::Pgm(3, 2, Bytes(6, 0x80)); }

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
  void Put(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Pictures() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Age(Pictures() / name);
  }
  static void Age(const std::filesystem::path& path) { EXPECT_TRUE(testing_support::AgeFile(path)) << path; }
  // What a listing made now, asking the plug-ins about every file, holds.
  std::vector<std::string> Fresh() {
    return ListPictureFiles(Path("a.bmp"), [this](const std::string& path) {
      return ChooseReader(path) != PictureReader::kPlugin || plugins.IsSupported(path.c_str()) != 0;
    });
  }
};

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
#ifndef _WIN32
  GTEST_SKIP() << "files are held with no sharing on Windows only";
#else
  const struct {
    const char* name;
    // Runs the first listing (through `list`) and changes the folder around it.
    std::function<void(Folder&, const std::function<void()>& list)> change;
  } cases[] = {
      {"a file held with no sharing during the first listing, then released",
       [](Folder& f, const std::function<void()>& list) { WhileHeld(f.Path("c.pgm"), list); }},
      {"a file the plug-in refuses held during the first listing, then given bytes it takes",
       [](Folder& f, const std::function<void()>& list) {
         WhileHeld(f.Path("d.dat"), list);
         f.Put("d.dat", Pgm());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    CFolderListing listing;
    std::vector<std::string> first;
    c.change(folder, [&] { first = listing.List(folder.Path("a.bmp"), folder.plugins, 1); });
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(listing.List(folder.Path("a.bmp"), folder.plugins, 1), folder.Fresh());
  }
#endif
}

#ifdef _WIN32
// Runs `change` and sets the folder's last-write time back to what it was before.
void WithTimeSetBack(const std::filesystem::path& folder, const std::function<void()>& change) {
  const HANDLE h = ::CreateFileW(folder.wstring().c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{};
  ASSERT_TRUE(::GetFileTime(h, nullptr, nullptr, &written));
  change();
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
  ::CloseHandle(h);
}
#endif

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

}  // namespace
