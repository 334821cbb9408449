#include "platform/local_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LocalMemory, BlockKeepsItsSizeAndData) {
  HLOCAL block = platform::LocalAlloc(LHND, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(platform::LocalSize(block), 100u);
  auto* data = static_cast<unsigned char*>(platform::LocalLock(block));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(data[i], 0) << i;
  std::memset(data, 0xAB, 100);
  platform::LocalUnlock(block);
  auto* again = static_cast<unsigned char*>(platform::LocalLock(block));
  EXPECT_EQ(again[99], 0xAB);
  platform::LocalUnlock(block);
  EXPECT_EQ(platform::LocalFree(block), nullptr);
}

TEST(LocalMemory, NullHandleIsHarmless) {
  EXPECT_EQ(platform::LocalLock(nullptr), nullptr);
  EXPECT_EQ(platform::LocalUnlock(nullptr), FALSE);
  EXPECT_EQ(platform::LocalSize(nullptr), 0u);
  EXPECT_EQ(platform::LocalFree(nullptr), nullptr);
}

TEST(LocalMemory, ScopedHelpersUnlockAndFree) {
  platform::ScopedLocal owner(platform::LocalAlloc(LHND, 8));
  {
    platform::ScopedLocalLock lock(owner.get());
    ASSERT_NE(lock.get(), nullptr);
    static_cast<char*>(lock.get())[0] = 'x';
  }
  HLOCAL taken = owner.release();
  EXPECT_EQ(owner.get(), nullptr);
  platform::ScopedLocal again(taken);
}

}  // namespace
