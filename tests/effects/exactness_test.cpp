// The effects against their straightforward versions, whole frames over many frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"

namespace {

using effects_test::Fill;

struct Size {
  int width, height, frames;
};

// Runs the real effect on one buffer and the oracle on another from the same
// picture, and compares every frame.
template <typename Effect, typename Oracle, typename MakeOracle>
void Compare(const Size& size, Fill fill, MakeOracle makeOracle, std::uint32_t seed = 0) {
  CDibImage real, expected;
  effects_test::MakePicture(real, size.width, size.height, fill);
  effects_test::MakePicture(expected, size.width, size.height, fill);
  Effect effect(nullptr, &real);
  effect.m_nSeed = seed;
  Oracle reference = makeOracle(&expected);
  for (int frame = 1; frame <= size.frames; ++frame) {
    ASSERT_EQ(effect.Step(), 1);
    reference.Step();
    ASSERT_EQ(effects_test::Pixels(real), effects_test::Pixels(expected))
        << size.width << "x" << size.height << " " << effects_test::FillName(fill) << " frame " << frame;
  }
}

const Size kSmall[] = {{1, 1, 70}, {2, 2, 70}, {3, 3, 70}, {4, 3, 70}, {3, 4, 70},
                       {5, 5, 70}, {1, 9, 70}, {9, 1, 70}, {17, 6, 80}};
const Size kMedium = {320, 240, 60};
const Size kLarge = {641, 479, 60};
const Fill kFills[] = {Fill::kNoise, Fill::kFlat, Fill::kGradient};

// MILARO_EXACTNESS=reduced (the i686 build's run under emulation, where double
// arithmetic is some 30 times slower) keeps every size and fill, the small pictures
// over all their frames, and the first frames only of the medium and large ones:
// every frame that runs is still compared bit for bit.
constexpr int kReducedFrames = 4;

Size Planned(Size size) {
  const char* mode = std::getenv("MILARO_EXACTNESS");
  if (mode && std::string(mode) == "reduced" && size.frames > kReducedFrames) size.frames = kReducedFrames;
  return size;
}

template <typename Effect, typename Oracle, typename MakeOracle>
void CompareAll(MakeOracle makeOracle, std::uint32_t seed = 0) {
  for (const Size& size : kSmall)
    for (Fill fill : kFills) Compare<Effect, Oracle>(size, fill, makeOracle, seed);
  for (Fill fill : kFills) Compare<Effect, Oracle>(Planned(kMedium), fill, makeOracle, seed);
  Compare<Effect, Oracle>(Planned(kLarge), Fill::kNoise, makeOracle, seed);
  Compare<Effect, Oracle>(Planned(kLarge), Fill::kGradient, makeOracle, seed);
}

TEST(EffectExactness, Fire) {
  const std::uint32_t seed = 0xFFFFFFF0u;  // wraps during the run
  CompareAll<CFireEffect, oracle::Fire>([&](CDibImage* image) { return oracle::Fire(image, seed); }, seed);
}

TEST(EffectExactness, Ripple) {
  CompareAll<CRippleEffect, oracle::Ripple>([](CDibImage* image) { return oracle::Ripple(image); });
}

// Far into a run the wave's argument is large: the sine's argument reduction, and
// beyond its reach the plain arithmetic.
TEST(EffectExactness, RippleAtLargePhases) {
  for (int phase : {100000, 2000000, 5300000, 6000000}) {
    CDibImage real, expected;
    effects_test::MakePicture(real, 201, 151, Fill::kNoise);
    effects_test::MakePicture(expected, 201, 151, Fill::kNoise);
    CRippleEffect effect(nullptr, &real);
    effect.m_nPhase = phase;
    oracle::Ripple reference(&expected, phase);
    for (int frame = 1; frame <= 5; ++frame) {
      effect.Step();
      reference.Step();
      ASSERT_EQ(effects_test::Pixels(real), effects_test::Pixels(expected)) << "phase " << phase << " frame " << frame;
    }
  }
}

TEST(EffectExactness, Tunnel) {
  CompareAll<CTunnelEffect, oracle::Tunnel>([](CDibImage* image) { return oracle::Tunnel(image); });
}

TEST(EffectExactness, LifeGame) {
  CompareAll<CLifeGameEffect, oracle::LifeGame>([](CDibImage* image) { return oracle::LifeGame(image); });
}

TEST(EffectExactness, FireHeatFieldMatchesAfterEveryFrame) {
  CDibImage real, expected;
  effects_test::MakePicture(real, 40, 30, Fill::kGradient);
  effects_test::MakePicture(expected, 40, 30, Fill::kGradient);
  CFireEffect effect(nullptr, &real);
  effect.m_nSeed = 7;
  oracle::Fire reference(&expected, 7);
  for (int frame = 0; frame < 50; ++frame) {
    effect.Step();
    reference.Step();
    ASSERT_EQ(std::vector<std::uint8_t>(effect.m_pHeat.get(), effect.m_pHeat.get() + 40 * 30),
              reference.heat)
        << "frame " << frame;
  }
}

}  // namespace
