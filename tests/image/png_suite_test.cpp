// PngSuite and libpng's own test files: every valid file decodes to its stored sample
// values (BGR, composited over white, no gamma or colour-space conversion), every file
// PngSuite marks as invalid (x*.png) is refused, and nothing crashes.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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

// A file's samples as stored: libpng only unpacks them (sub-byte samples to a byte
// each, 16-bit ones in file order, interlace passes combined) and applies nothing else.
struct RawPng {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS of a palette file
  bool hasKey = false;                 // tRNS of a grey or colour file
  png_color_16 key{};
  std::vector<std::vector<png_byte>> rows;
};

bool ReadRaw(std::FILE* file, RawPng* raw) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  std::vector<png_bytep> pointers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &raw->width, &raw->height, &raw->bitDepth, &raw->colorType, nullptr,
               nullptr, nullptr);
  png_colorp palette = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &palette, &count)) raw->palette.assign(palette, palette + count);
  png_bytep alpha = nullptr;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &count, &key)) {
    if (raw->colorType == PNG_COLOR_TYPE_PALETTE) {
      raw->paletteAlpha.assign(alpha, alpha + count);
    } else if (key) {
      raw->hasKey = true;
      raw->key = *key;
    }
  }
  if (raw->bitDepth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  raw->rows.assign(raw->height, std::vector<png_byte>(png_get_rowbytes(png, info)));
  for (auto& row : raw->rows) pointers.push_back(row.data());
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// The stored samples as 8-bit BGR over white. `exact` is false where the picture has
// transparency: compositing rounds once in the reader and once here, so a sample may
// differ by one.
bool StoredSamples(const std::string& path, std::vector<std::uint8_t>& bgr, int& width,
                   int& height, bool& exact) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  RawPng raw;
  const bool ok = ReadRaw(file, &raw);
  std::fclose(file);
  if (!ok) return false;
  width = static_cast<int>(raw.width);
  height = static_cast<int>(raw.height);
  const double max = std::ldexp(1.0, raw.bitDepth) - 1.0;
  const int channels = (raw.colorType & PNG_COLOR_MASK_PALETTE) ? 1
                       : ((raw.colorType & PNG_COLOR_MASK_COLOR) ? 3 : 1) +
                             ((raw.colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
  exact = !(raw.colorType & PNG_COLOR_MASK_ALPHA) && raw.paletteAlpha.empty() && !raw.hasKey;
  bgr.assign(static_cast<std::size_t>(width) * height * 3, 0);
  for (int y = 0; y < height; ++y) {
    const png_byte* row = raw.rows[static_cast<std::size_t>(y)].data();
    for (int x = 0; x < width; ++x) {
      unsigned sample[4] = {};
      for (int c = 0; c < channels; ++c) {
        const std::size_t i = static_cast<std::size_t>(x) * channels + c;
        sample[c] = raw.bitDepth == 16 ? (row[2 * i] << 8 | row[2 * i + 1]) : row[i];
      }
      double rgb[3];
      double alpha = max;
      if (raw.colorType == PNG_COLOR_TYPE_PALETTE) {
        const png_color entry = sample[0] < raw.palette.size() ? raw.palette[sample[0]] : png_color{};
        rgb[0] = entry.red, rgb[1] = entry.green, rgb[2] = entry.blue;
        alpha = sample[0] < raw.paletteAlpha.size() ? raw.paletteAlpha[sample[0]] : 255.0;
      } else if (raw.colorType & PNG_COLOR_MASK_COLOR) {
        for (int c = 0; c < 3; ++c) rgb[c] = sample[c];
        if (raw.colorType & PNG_COLOR_MASK_ALPHA) alpha = sample[3];
        if (raw.hasKey && sample[0] == raw.key.red && sample[1] == raw.key.green &&
            sample[2] == raw.key.blue)
          alpha = 0;
      } else {
        rgb[0] = rgb[1] = rgb[2] = sample[0];
        if (raw.colorType & PNG_COLOR_MASK_ALPHA) alpha = sample[1];
        if (raw.hasKey && sample[0] == raw.key.gray) alpha = 0;
      }
      const double depthMax = raw.colorType == PNG_COLOR_TYPE_PALETTE ? 255.0 : max;
      std::uint8_t* out = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const double composited = (rgb[c] * alpha + depthMax * (depthMax - alpha)) / depthMax;
        out[2 - c] = static_cast<std::uint8_t>(std::lround(composited * 255.0 / depthMax));
      }
    }
  }
  return true;
}

// Compares the reader's picture of `file` with its stored samples, row by row from the top.
void ExpectStoredSamples(const std::filesystem::path& file) {
  SCOPED_TRACE(file.filename().string());
  std::vector<std::uint8_t> expected;
  int refWidth = 0, refHeight = 0;
  bool exact = true;
  ASSERT_TRUE(StoredSamples(file.string(), expected, refWidth, refHeight, exact));
  CDibImage dib;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadPngInto(file.string().c_str(), dib, width, height, nullptr));
  ASSERT_EQ(width, refWidth);
  ASSERT_EQ(height, refHeight);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    for (int i = 0; i < width * 3; ++i)
      worst = std::max(worst, std::abs(row[i] - expected[static_cast<std::size_t>(y) * width * 3 + i]));
  }
  EXPECT_LE(worst, exact ? 0 : 1) << "largest difference from the stored samples";
}

TEST(PngSuite, ValidFilesGiveTheirStoredSamplesInvalidOnesAreRefused) {
  const auto folder = testing_support::SharedTestData("pngsuite");
  if (folder.empty()) GTEST_SKIP() << "PngSuite is absent (shared test data)";
  int valid = 0, invalid = 0;
  for (const auto& file : PngFiles(folder)) {
    if (file.filename().string()[0] == 'x') {
      SCOPED_TRACE(file.filename().string());
      CDibImage dib;
      int width = -1, height = -1;
      EXPECT_FALSE(ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
        return ReadPngInto(file.string().c_str(), scratch, w, h, nullptr);
      }));
      EXPECT_EQ(dib.m_hBitmap, nullptr);
      EXPECT_EQ(width, -1);
      ++invalid;
    } else {
      ExpectStoredSamples(file);
      ++valid;
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

// libpng's source package: contrib/testpngs, with crashers/ of files that once
// crashed readers. Every other file decodes to its stored samples; the crashers must
// only be handled without a crash.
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
  int checked = 0, crashers = 0;
  for (const auto& file : PngFiles(folder)) {
    if (file.parent_path().filename() == "crashers") {
      // Claims of huge chunks and broken data: the simplified reader spends seconds
      // on some of them, so these are only read.
      SCOPED_TRACE(file.filename().string());
      CDibImage dib;
      int width = 0, height = 0;
      const BOOL read = ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
        return ReadPngInto(file.string().c_str(), scratch, w, h, nullptr);
      });
      if (!read) EXPECT_EQ(dib.m_hBitmap, nullptr);
      ++crashers;
      continue;
    }
    ExpectStoredSamples(file);
    ++checked;
  }
  // The folder is there: an empty one (or a search that finds nothing) is a failure.
  EXPECT_GT(checked, 0);
  EXPECT_GT(crashers, 0);
}

}  // namespace
