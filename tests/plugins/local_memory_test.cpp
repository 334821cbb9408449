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
  EXPECT_FALSE(platform::LocalUnlock(block));  // no longer locked
  auto* again = static_cast<unsigned char*>(platform::LocalLock(block));
  EXPECT_EQ(again[99], 0xAB);
  EXPECT_FALSE(platform::LocalUnlock(block));
  EXPECT_EQ(platform::LocalFree(block), nullptr);
}

// LocalUnlock reports whether the block is still locked after it.
TEST(LocalMemory, UnlockCountsTheLocks) {
  HLOCAL block = platform::LocalAlloc(LHND, 8);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(platform::LocalLock(block), nullptr);
  ASSERT_NE(platform::LocalLock(block), nullptr);
  EXPECT_TRUE(platform::LocalUnlock(block));
  EXPECT_FALSE(platform::LocalUnlock(block));
  EXPECT_FALSE(platform::LocalUnlock(block));  // not locked at all
  EXPECT_EQ(platform::LocalFree(block), nullptr);
}

TEST(LocalMemory, NullHandleIsHarmless) {
  EXPECT_EQ(platform::LocalLock(nullptr), nullptr);
  EXPECT_EQ(platform::LocalUnlock(nullptr), FALSE);
  EXPECT_EQ(platform::LocalSize(nullptr), 0u);
  EXPECT_EQ(platform::LocalFree(nullptr), nullptr);
}

// The scoped lock undoes its own lock only. The scoped owner's free is checked by the
// leak checker of the sanitizer build: a block it did not free is reported at exit.
TEST(LocalMemory, ScopedHelpersUnlockAndFree) {
  platform::ScopedLocal owner(platform::LocalAlloc(LHND, 8));
  ASSERT_NE(owner.get(), nullptr);
  ASSERT_NE(platform::LocalLock(owner.get()), nullptr);  // the caller's own lock
  {
    platform::ScopedLocalLock lock(owner.get());
    ASSERT_NE(lock.get(), nullptr);
    static_cast<char*>(lock.get())[0] = 'x';
  }
  EXPECT_FALSE(platform::LocalUnlock(owner.get()));  // the caller's lock was the last
  {
    platform::ScopedLocalLock unlocked(nullptr);
    EXPECT_EQ(unlocked.get(), nullptr);
  }
  HLOCAL taken = owner.release();
  EXPECT_EQ(owner.get(), nullptr);
  ASSERT_NE(taken, nullptr);
  platform::ScopedLocal again(taken);
  EXPECT_EQ(static_cast<char*>(platform::ScopedLocalLock(again.get()).get())[0], 'x');
}

}  // namespace
