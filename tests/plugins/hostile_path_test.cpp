// Paths that are hard on the ANSI file functions: Japanese names in code page 932 whose
// second bytes are 0x5C (the backslash byte), dots in folder names, and paths at and
// beyond the length limit of 260 characters. Under Wine the ANSI code page is 932.
// Read and listed as the viewer reads and lists them (CPictureLoader, CFolderListing).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "files/picture_loader.h"
#include "plugins/plugin_picture.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

#ifdef _WIN32
constexpr char kSep = '\\';
// Windows' ANSI file functions take paths shorter than this.
constexpr std::size_t kMaxPath = MAX_PATH;
#else
constexpr char kSep = '/';
constexpr std::size_t kMaxPath = 4096;
#endif

// Folders and files named in the code page by the ANSI calls (the C++ library's
// narrow paths need not be in that code page).
bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
#else
  return std::filesystem::create_directory(path);
#endif
}

bool CopyTo(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
#else
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
#endif
}

Bytes GreyPpm() {
  Bytes samples(5 * 3 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 11);
  return testspi::Ppm(5, 3, samples);
}

#ifdef _WIN32
// A folder named 表.ソ (0x95 0x5C, '.', 0x83 0x5C) inside one named ソ.d: the plug-in
// search, the dispatch, the reading and the folder listing treat the 0x5C bytes as
// parts of their characters. (A file name without a dot takes its extension from the
// folder's dot, by the program's rule; its characters still stay whole, and the
// plug-in, asked about it by its whole path, takes it.)
TEST(HostilePaths, DoubleByteNamesEndingIn0x5CAndDottedFolders) {
  TempDir dir;
  const std::string outer = dir.path().string() + kSep + "\x83\x5C.d";
  const std::string folder = outer + kSep + "\x95\x5C.\x83\x5C";
  ASSERT_TRUE(MakeFolder(outer));
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(CopyTo(testspi::Built("pgm").string(), folder + kSep + "\x95\x5C" + testspi::Suffix()));
  const std::string source = dir.Write("source.ppm", GreyPpm());
  const std::string picture = folder + kSep + "\x83\x5C\x95\x5C.PPM";
  const std::string noExtension = folder + kSep + "\x95\x5C";
  ASSERT_TRUE(CopyTo(source, picture));
  ASSERT_TRUE(CopyTo(source, noExtension));

  EXPECT_EQ(GetExtension(picture), "ppm");
  EXPECT_EQ(GetExtension(noExtension), "\x83\x5C\\\x95\x5C");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(folder.c_str()), 1);
  EXPECT_EQ(list[0].m_strFileName, "\x95\x5C" + testspi::Suffix());
  CPictureLoader loader(list);
  CDibImage dib;
  int width = 0, height = 0;
  EXPECT_EQ(loader.Read(picture, dib, width, height), TRUE);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);

  CFolderListing listing;
  const std::vector<std::string> files = listing.List(picture, list, 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], LowerPath(picture));
  EXPECT_EQ(files[1], LowerPath(noExtension));
  for (const std::string& file : files) EXPECT_EQ(FolderOf(file), LowerPath(folder + kSep));
}
#endif

// A path of exactly `length` characters ending in `name`, its folders made as far as
// the system lets them be made; empty when it cannot be made.
std::string PathOfLength(const TempDir& dir, std::size_t length, const std::string& name) {
  std::string folder = dir.path().string();
  if (folder.size() + 1 + name.size() + 2 > length) return {};
  std::error_code error;
  while (folder.size() + 1 + name.size() < length) {
    const std::size_t left = length - folder.size() - 1 - name.size();
    // Components of 1 to 100 characters; never leave a remainder of a lone separator.
    std::size_t n = std::min<std::size_t>(left - 1, 100);
    if (left <= 101) n = left - 1;
    folder += kSep + std::string(n, 'd');
    std::filesystem::create_directory(folder, error);
    if (error) return {};
  }
  return folder + kSep + name;
}

// Around the limit the files either open or are refused cleanly, and the picture held
// before stays; under the limit they open. Far beyond it nothing exists and all refuse.
TEST(HostilePaths, PathsAtTheLengthLimitOpenOrAreRefusedCleanly) {
  const std::string spiName = "x" + testspi::Suffix();
  const Bytes ppm = GreyPpm();
  for (const std::size_t length : {kMaxPath - 20, kMaxPath - 1, kMaxPath, kMaxPath + 1, kMaxPath + 40}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string picture = PathOfLength(dir, length, "p.ppm");
    if (picture.empty()) {  // the system refused to make such folders
      EXPECT_GE(length, kMaxPath);
      continue;
    }
    std::error_code error;
    std::filesystem::copy_file(testspi::Built("pgm"), std::filesystem::path(picture).parent_path() / spiName, error);
    {
      std::ofstream out(picture, std::ios::binary);
      out.write(reinterpret_cast<const char*>(ppm.data()), static_cast<std::streamsize>(ppm.size()));
      if (!out) {
        EXPECT_GE(length, kMaxPath);
        continue;
      }
    }
    const bool mustOpen = length < kMaxPath;
    const std::string folder = picture.substr(0, picture.size() - 6);

    CSpiPluginList list;
    const int loaded = list.LoadDirectory(folder.c_str());
    EXPECT_TRUE(loaded == 1 || (!mustOpen && loaded == 0));
    if (loaded == 1) {
      CDibImage dib;
      dib.Create(2, 2, 24);
      ASSERT_NE(dib.CreateSection(nullptr), nullptr);
      const HBITMAP before = dib.m_hBitmap;
      int width = -1, height = -1;
      CPictureLoader loader(list);
      const BOOL read = loader.Read(picture, dib, width, height);
      if (read) {
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 3);
      } else {
        EXPECT_FALSE(mustOpen);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(dib.m_hBitmap, before);
      }
    }
    CFolderListing listing;
    const std::vector<std::string> files = listing.List(picture, list, 0);
    EXPECT_TRUE(files.size() == 1 || (!mustOpen && files.empty()));
  }

  // Far beyond any limit: a path that cannot exist.
  const std::string overlong = "x" + std::string(1, kSep) + std::string(5000, 'a') + ".bmp";
  CSpiPluginList list;
  EXPECT_EQ(list.LoadDirectory(overlong.c_str()), 0);
  CPictureLoader loader(list);
  CDibImage dib;
  int width = -1, height = -1;
  EXPECT_EQ(loader.Read(overlong, dib, width, height), FALSE);
  EXPECT_EQ(dib.ReadBmp(overlong.c_str()), FALSE);
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_EQ(list.GetPicture(overlong.c_str(), &info, &bits, nullptr), CSpiPluginList::kFileError);
  CFolderListing listing;
  EXPECT_TRUE(listing.List(overlong, list, 0).empty());
  CSpiPlugin plugin;
  EXPECT_EQ(plugin.Load(overlong.c_str()), 0);
}

}  // namespace
