// A reader's table of refused files: each is refused, and the picture the same buffer
// held before (a good file of the same reader) stays as it was, bit for bit, when the
// reader's ...Into form reads through ReadThenTakeOver.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "image/dib_image.h"
#include "tests/support/test_files.h"

namespace fixtures {

using PictureReader = BOOL (*)(const char* path, CDibImage& target, int& width, int& height,
                                const std::atomic<bool>* cancel);

struct Refusal {
  const char* name;
  testing_support::Bytes bytes;
  bool write = true;  // false: the file is missing
};

inline testing_support::Bytes Rows(const CDibImage& dib) {
  if (!dib.m_pBits) return {};
  return testing_support::Bytes(dib.m_pBits, dib.m_pBits + static_cast<std::size_t>(dib.m_nStride) * dib.GetHeight());
}

// Reads `good` (a file named "good" + extension), then each refusal into the same buffer.
inline void ExpectRefusedKeepingThePicture(PictureReader readInto, const std::string& extension,
                                           const testing_support::Bytes& good, const std::vector<Refusal>& refusals) {
  auto read = [readInto](const char* file, CDibImage& dib, int& width, int& height) {
    return ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
      return readInto(file, scratch, w, h, nullptr);
    });
  };
  testing_support::TempDir dir;
  const std::string goodPath = dir.Write("good" + extension, good);
  const std::string path = (dir.path() / ("case" + extension)).string();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    CDibImage dib;
    int width = 0, height = 0;
    ASSERT_TRUE(read(goodPath.c_str(), dib, width, height));
    const HBITMAP bitmap = dib.m_hBitmap;
    const int goodWidth = width, goodHeight = height, bitCount = dib.GetBitCount();
    const testing_support::Bytes rows = Rows(dib);
    if (r.write) dir.Write("case" + extension, r.bytes);
    EXPECT_FALSE(read(path.c_str(), dib, width, height));
    EXPECT_EQ(dib.m_hBitmap, bitmap);
    EXPECT_EQ(width, goodWidth);
    EXPECT_EQ(height, goodHeight);
    EXPECT_EQ(dib.GetWidth(), goodWidth);
    EXPECT_EQ(dib.GetHeight(), goodHeight);
    EXPECT_EQ(dib.GetBitCount(), bitCount);
    EXPECT_TRUE(Rows(dib) == rows) << "the pixels changed";
    std::filesystem::remove(path);
  }
}

}  // namespace fixtures
