// PngSuite and libpng's own test files: every valid file decodes to the pixels of
// libpng's simplified reader (BGR over white, 16-bit samples taken as sRGB), every
// file PngSuite marks as invalid (x*.png) is refused, and nothing crashes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/png_reader.h"
#include "tests/support/test_files.h"

namespace {

std::vector<std::filesystem::path> PngFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The reference: png_image_* with the BGR format composited over white.
bool ReferenceDecode(const std::string& path, std::vector<std::uint8_t>& pixels, int& width,
                     int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGR;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  pixels.assign(PNG_IMAGE_SIZE(image), 0);
  const png_color white = {255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

// Compares the reader's picture of `file` with the reference decoding of
// `reference`, row by row from the top.
void ExpectSamePixels(const std::filesystem::path& file, const std::filesystem::path& reference) {
  SCOPED_TRACE(file.filename().string());
  std::vector<std::uint8_t> expected;
  int refWidth = 0, refHeight = 0;
  ASSERT_TRUE(ReferenceDecode(reference.string(), expected, refWidth, refHeight));
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPng(file.string().c_str(), dib, width, height));
  ASSERT_EQ(width, refWidth);
  ASSERT_EQ(height, refHeight);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    differing += std::memcmp(row, &expected[static_cast<std::size_t>(y) * width * 3],
                             static_cast<std::size_t>(width) * 3) != 0;
  }
  EXPECT_EQ(differing, 0) << "rows differing from libpng's simplified reader";
}

// The simplified reader of this libpng release (with Debian's security fixes)
// scrambles interlaced 16-bit files: it copies every pass's whole row over the
// previous passes. Those files are compared with the simplified reader's decoding
// of their non-interlaced twins, which hold the same picture.
std::filesystem::path ReferenceFor(const std::filesystem::path& file) {
  static const std::pair<const char*, const char*> kTwins[] = {
      {"basi0g16.png", "basn0g16.png"}, {"basi2c16.png", "basn2c16.png"},
      {"basi4a16.png", "basn4a16.png"}, {"basi6a16.png", "basn6a16.png"},
      {"bgai4a16.png", "basn4a16.png"}};
  for (const auto& [interlaced, twin] : kTwins)
    if (file.filename() == interlaced) return file.parent_path() / twin;
  return file;
}

TEST(PngSuite, ValidFilesMatchLibpngAndInvalidOnesAreRefused) {
  const auto folder = testing_support::SharedTestData("pngsuite");
  if (folder.empty()) GTEST_SKIP() << "PngSuite is absent (shared test data)";
  int valid = 0, invalid = 0;
  for (const auto& file : PngFiles(folder)) {
    if (file.filename().string()[0] == 'x') {
      SCOPED_TRACE(file.filename().string());
      CDibImage dib;
      int width = -1, height = -1;
      EXPECT_FALSE(ReadPng(file.string().c_str(), dib, width, height));
      EXPECT_EQ(dib.m_hBitmap, nullptr);
      EXPECT_EQ(width, -1);
      ++invalid;
    } else {
      ExpectSamePixels(file, ReferenceFor(file));
      ++valid;
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

// libpng's source package: contrib/testpngs, with crashers/ of files that once
// crashed readers. Whatever the simplified reader decodes, the reader decodes the
// same; the rest must only be handled without a crash.
TEST(PngSuite, LibpngTestFiles) {
  std::filesystem::path folder = MILARO_PNG_TESTPNGS;
#ifdef _WIN32
  std::string unixPath = folder.string();
  if (!unixPath.empty() && unixPath[0] == '/') {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    folder = "Z:" + unixPath;
  }
#endif
  if (folder.empty() || !std::filesystem::is_directory(folder))
    GTEST_SKIP() << "libpng's contrib/testpngs is absent (tools/setup.sh unpacks it)";
  for (const auto& file : PngFiles(folder)) {
    if (file.parent_path().filename() == "crashers") {
      // Claims of huge chunks and broken data: the simplified reader spends seconds
      // on some of them, so these are only read.
      SCOPED_TRACE(file.filename().string());
      CDibImage dib;
      int width = 0, height = 0;
      if (!ReadPng(file.string().c_str(), dib, width, height)) {
        EXPECT_EQ(dib.m_hBitmap, nullptr);
      }
      continue;
    }
    std::vector<std::uint8_t> expected;
    int w = 0, h = 0;
    ASSERT_TRUE(ReferenceDecode(file.string(), expected, w, h)) << file.string();
    ExpectSamePixels(file, file);
  }
}

}  // namespace
