#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Whether some byte of [begin, end) is not zero.
bool AnyNonZero(std::vector<unsigned char>::const_iterator begin, std::vector<unsigned char>::const_iterator end) {
  return std::any_of(begin, end, [](unsigned char b) { return b != 0; });
}

TEST(RandomBytes, FillsTheWholeBufferDifferentlyEachTime) {
  std::vector<unsigned char> first(16, 0), second(16, 0);
  ASSERT_TRUE(platform::RandomBytes(first.data(), first.size()));
  ASSERT_TRUE(platform::RandomBytes(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_TRUE(AnyNonZero(first.begin(), first.end()));
  // Past the first 64 KiB too, to the last kilobyte.
  std::vector<unsigned char> large(200 * 1024, 0);
  ASSERT_TRUE(platform::RandomBytes(large.data(), large.size()));
  EXPECT_TRUE(AnyNonZero(large.end() - 1024, large.end()));
  EXPECT_TRUE(platform::RandomBytes(nullptr, 0));
}

}  // namespace
