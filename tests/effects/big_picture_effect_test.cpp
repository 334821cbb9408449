// Every effect on a 12000 x 8000 picture (288 MB) in the address space a 32-bit build
// has: it sets up and draws frames, and its own memory stays within 1.5 pictures.
// Natively, without a sanitizer, this program runs under a 2 GiB address-space limit;
// everywhere, operator new counts the bytes the effect holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "image/dib_image.h"
#include "tests/support/sanitizers.h"

// Bytes held through operator new now, and the most held since the last reset. Each
// block carries its size in front of it.
static std::atomic<std::int64_t> g_live{0};
static std::atomic<std::int64_t> g_peak{0};
constexpr std::size_t kHeader = 16;

void* operator new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::int64_t live = g_live += static_cast<std::int64_t>(size);
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return block + kHeader;
}
void* operator new[](std::size_t size) { return operator new(size); }
// Out of line, so that the compiler does not pair an inlined malloc and free itself.
[[gnu::noinline]] static void Release(void* p) noexcept {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

// What a 32-bit program gets: 2 GiB of address space.
[[maybe_unused]] const bool kLimited = testing_support::LimitAddressSpace(std::uint64_t{1} << 31);

constexpr int kWidth = 12000;
constexpr int kHeight = 8000;

// Makes the picture: bands of grey and a few coloured blocks, quick to fill.
void MakeLargePicture(CDibImage& image) {
  image.Create(kWidth, kHeight, 24);
  ASSERT_NE(image.CreateSection(nullptr), nullptr);
  for (int y = 0; y < kHeight; ++y) {
    BYTE* row = image.GetPixelAddress(0, y);
    std::fill(row, row + static_cast<std::size_t>(kWidth) * 3, static_cast<BYTE>((y / 100) * 3));
    for (int x = (y / 7) % 400; x < kWidth; x += 400) row[x * 3 + 2] = 250;
  }
}

template <typename Effect>
void RunsWithinOneAndAHalfPictures(CDibImage& image) {
  const std::int64_t before = g_live.load();
  g_peak = before;
  {
    std::unique_ptr<Effect> effect;
    try {
      effect = std::make_unique<Effect>(nullptr, &image);
    } catch (const std::bad_alloc&) {
      FAIL() << "the effect could not get its memory";
    }
    EXPECT_TRUE(effect->SetUp());
    EXPECT_EQ(effect->Step(), 1);
    EXPECT_EQ(effect->Step(), 1);
  }
  const double picture = static_cast<double>(kWidth) * kHeight * 3;
  EXPECT_LE(static_cast<double>(g_peak.load() - before), 1.5 * picture);
  EXPECT_EQ(g_live.load(), before);
}

class BigPictureEffectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_image = new CDibImage;
    MakeLargePicture(*s_image);
  }
  static void TearDownTestSuite() {
    delete s_image;
    s_image = nullptr;
  }
  static CDibImage* s_image;
};
CDibImage* BigPictureEffectTest::s_image = nullptr;

TEST_F(BigPictureEffectTest, Fire) { RunsWithinOneAndAHalfPictures<CFireEffect>(*s_image); }
TEST_F(BigPictureEffectTest, Ripple) { RunsWithinOneAndAHalfPictures<CRippleEffect>(*s_image); }
TEST_F(BigPictureEffectTest, Tunnel) { RunsWithinOneAndAHalfPictures<CTunnelEffect>(*s_image); }
TEST_F(BigPictureEffectTest, LifeGame) { RunsWithinOneAndAHalfPictures<CLifeGameEffect>(*s_image); }

}  // namespace
