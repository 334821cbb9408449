#include "platform/find_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/test_files.h"

namespace {

std::vector<std::string> All(const std::string& pattern) {
  std::vector<std::string> paths;
  platform::FileFind finder;
  bool more = finder.Begin(pattern.c_str());
  while (more) {
    more = finder.Next();
    paths.push_back(finder.GetFilePath());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The path a match is reported under: the pattern's folder with its separator, which
// the POSIX side writes as '/'.
std::string Found(const testing_support::TempDir& dir, const std::string& name) {
#ifdef _WIN32
  return dir.path().string() + "\\" + name;
#else
  return dir.path().string() + "/" + name;
#endif
}

TEST(FileFind, YieldsFolderAndNameOfEveryMatch) {
  testing_support::TempDir dir;
  dir.Write("a.spi", {1});
  dir.Write("b.txt", {1});
  dir.Write("c.spi", {1});
  const std::string folder = dir.path().string() + "\\";
  EXPECT_EQ(All(folder + "*.spi"), (std::vector<std::string>{Found(dir, "a.spi"), Found(dir, "c.spi")}));
}

TEST(FileFind, MatchesLettersWithoutRegardToCase) {
  testing_support::TempDir dir;
  dir.Write("UPPER.SPI", {1});
  const std::string folder = dir.path().string() + "\\";
  EXPECT_EQ(All(folder + "*.spi"), (std::vector<std::string>{Found(dir, "UPPER.SPI")}));
}

TEST(FileFind, NothingToFind) {
  testing_support::TempDir dir;
  dir.Write("a.txt", {1});
  platform::FileFind finder;
  EXPECT_FALSE(finder.Begin((dir.path().string() + "\\*.spi").c_str()));
  EXPECT_FALSE(finder.Next());
  EXPECT_EQ(finder.GetFilePath(), "");
  EXPECT_FALSE(finder.Begin((dir.path().string() + "\\missing\\*.spi").c_str()));
  EXPECT_FALSE(finder.Begin(nullptr));
}

TEST(FileFind, NextTellsWhetherMoreFollow) {
  testing_support::TempDir dir;
  dir.Write("only.spi", {1});
  platform::FileFind finder;
  ASSERT_TRUE(finder.Begin((dir.path().string() + "\\*.spi").c_str()));
  EXPECT_EQ(finder.GetFilePath(), "");
  EXPECT_FALSE(finder.Next());
  EXPECT_NE(finder.GetFilePath(), "");
  EXPECT_FALSE(finder.Next());
}

}  // namespace
