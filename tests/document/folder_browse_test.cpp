#include "document/folder_browse.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "document/picture_file.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// The document's test: built-in extensions, and "pgm" standing in for a plug-in format.
bool IsPicture(const std::string& path) {
  return IsJpegExtension(path) || IsPngExtension(path) || IsBmpExtension(path) ||
         GetExtension(path) == "pgm";
}

TEST(FolderBrowse, FolderOfKeepsTheClosingSeparator) {
  EXPECT_EQ(FolderOf("C:\\pics\\a.jpg"), "C:\\pics\\");
  EXPECT_EQ(FolderOf("/tmp/pics/a.jpg"), "/tmp/pics/");
  EXPECT_EQ(FolderOf("C:a.jpg"), "C:");
  EXPECT_EQ(FolderOf("a.jpg"), "");
  // 表 is 0x95 0x5C in code page 932: its second byte is no separator.
  EXPECT_EQ(FolderOf("C:\\\x95\x5C\\a.jpg"), "C:\\\x95\x5C\\");
  EXPECT_EQ(FolderOf("C:\\x\\\x95\x5C.jpg"), "C:\\x\\");
}

TEST(FolderBrowse, ListsPictureFilesSortedByBytesAfterLowerCasing) {
  TempDir dir;
  for (const char* name : {"c.bmp", "a.jpg", "B.PNG", "x.bmp", "notes.txt", "d.pgm", "file10.jpg",
                           "file2.jpg", "1.png", "noext"})
    dir.Write(name, {'x'});
  std::filesystem::create_directory(dir.path() / "x.jpg");  // folders never enter the listing

  const std::string folder = dir.path().string() + "/";
  const auto list = ListPictureFiles(folder + "a.jpg", IsPicture);
  std::vector<std::string> expected;
  for (const char* name : {"1.png", "a.jpg", "b.png", "c.bmp", "d.pgm", "file10.jpg", "file2.jpg", "x.bmp"})
    expected.push_back(LowerPath(folder + name));
  EXPECT_EQ(list, expected);
}

TEST(FolderBrowse, EmptyPathOrMissingFolderListsNothing) {
  EXPECT_TRUE(ListPictureFiles("", IsPicture).empty());
  TempDir dir;
  EXPECT_TRUE(ListPictureFiles((dir.path() / "gone" / "a.jpg").string(), IsPicture).empty());
}

TEST(FolderBrowse, ListsEveryPictureOfALargeFolder) {
  TempDir dir;
  for (int i = 0; i < 1100; ++i) dir.Write("p" + std::to_string(i) + ".bmp", {});
  const std::string folder = dir.path().string() + "/";
  const auto list = ListPictureFiles(folder + "p0.bmp", IsPicture);
  ASSERT_EQ(list.size(), 1100u);
  // The last picture of the folder can be reached and steps like any other.
  const std::string last = LowerPath(folder + "p999.bmp");
  EXPECT_EQ(list.back(), last);
  EXPECT_EQ(FindNextIndex(list, last), -1);
  EXPECT_EQ(list[FindPreviousIndex(list, last)], LowerPath(folder + "p998.bmp"));
}

TEST(FolderBrowse, NeighboursAndEnds) {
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
