// The block of shared memory the program lends its helper: every page of it is
// committed (none left for a first read to fault on) and none is backed by a file.
#include "platform/helper_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

namespace {

TEST(SharedMemory, TheWholeBlockIsCommittedAndOfNoFile) {
  platform::SharedMemory empty;
  EXPECT_FALSE(empty.Create(0));
  EXPECT_EQ(empty.data(), nullptr);
  // Not a whole number of pages.
  const std::size_t size = 5 * 65536 + 123;
  platform::SharedMemory block;
  ASSERT_TRUE(block.Create(size));
  ASSERT_NE(block.data(), nullptr);
  EXPECT_EQ(block.size(), size);
  const BYTE* at = block.data();
  const BYTE* end = block.data() + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_EQ(::VirtualQuery(at, &region, sizeof region), sizeof region);
    EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT)) << static_cast<const void*>(at);
    EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_MAPPED)) << static_cast<const void*>(at);
    EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_READONLY)) << static_cast<const void*>(at);
    ASSERT_GT(region.RegionSize, 0u);
    at = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
  }
  char file[MAX_PATH] = {};
  EXPECT_EQ(::GetMappedFileNameA(::GetCurrentProcess(), const_cast<BYTE*>(block.data()), file, MAX_PATH), 0u)
      << file;
  EXPECT_EQ(block.data()[0], 0);
  EXPECT_EQ(block.data()[size - 1], 0);
}

}  // namespace
