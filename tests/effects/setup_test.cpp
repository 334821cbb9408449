// The effects' set-up: none while an effect is made, all of it on the worker before
// the first frame; interrupted part-way (by Stop, by another effect, by closing), it
// leaves the picture as it was, and a restarted effect's frames are the
// straightforward version's. (LifeGame works on the picture itself and has none.)
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

#include "effects/effect_owner.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"
#include "tests/effects/setup_gate.h"
#include "tests/effects/test_window.h"

namespace {

using effects_test::Fill;
using effects_test::Message;
using effects_test::SetUpGate;
using effects_test::TestWindow;

// Large enough for the picture copy to look twice (about every megabyte).
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr std::uint32_t kSeed = 77;

template <typename Effect>
std::unique_ptr<CEffect> Make(HWND hWnd, CDibImage* image) {
  auto effect = std::make_unique<Effect>(hWnd, image);
  effect->m_nSeed = kSeed;
  return effect;
}

template <typename Oracle>
Oracle MakeOracle(CDibImage* image) {
  return Oracle(image);
}
template <>
oracle::Fire MakeOracle<oracle::Fire>(CDibImage* image) {
  return oracle::Fire(image, kSeed);
}

class EffectSetUpTest : public ::testing::Test {
 protected:
  void TearDown() override { SetUpGate::Instance().Open(); }
};

template <typename Effect>
void MakingDoesNoSetUp(bool hasSetUp = true) {
  CDibImage image;
  effects_test::MakePicture(image, kWidth, kHeight, Fill::kNoise);
  SetUpGate& gate = SetUpGate::Instance();
  gate.HoldAt(0);
  Effect effect(nullptr, &image);
  EXPECT_EQ(gate.Calls(), 0);
  EXPECT_FALSE(effect.IsSetUp());
  effect.Step();  // stepped directly, the first frame sets up first
  EXPECT_EQ(gate.Calls() > 0, hasSetUp);
  EXPECT_TRUE(effect.IsSetUp());
  gate.Open();
}

TEST_F(EffectSetUpTest, MakingAnEffectDoesNoSetUp) {
  MakingDoesNoSetUp<CFireEffect>();
  MakingDoesNoSetUp<CRippleEffect>();
  MakingDoesNoSetUp<CTunnelEffect>();
  MakingDoesNoSetUp<CLifeGameEffect>(false);
}

enum class Interruption { kStop, kAnotherEffect, kClosing };

const char* Name(Interruption how) {
  switch (how) {
    case Interruption::kStop: return "stop";
    case Interruption::kAnotherEffect: return "another effect";
    case Interruption::kClosing: return "closing";
  }
  return "?";
}

// Starts an effect, holds its set-up at its second look (part of the picture copied),
// interrupts it, and restarts: the same effect after Stop, a new one otherwise. The
// first frames then equal the straightforward version's on the untouched picture.
template <typename Effect, typename Oracle>
void InterruptedThenRestarted(Interruption how) {
  SCOPED_TRACE(Name(how));
  TestWindow window;
  CDibImage image, expected;
  effects_test::MakePicture(image, kWidth, kHeight, Fill::kNoise);
  effects_test::MakePicture(expected, kWidth, kHeight, Fill::kNoise);
  SetUpGate& gate = SetUpGate::Instance();
  gate.HoldAt(2);
  auto owner = std::make_unique<CEffectOwner>();
  owner->Reset(Make<Effect>(window.hwnd(), &image));
  owner->StartFrame();
  ASSERT_TRUE(gate.WaitUntilHeld(10000));
  EXPECT_NE(gate.HeldThread(), std::this_thread::get_id());
  switch (how) {
    case Interruption::kStop:
      owner->Get()->Stop();
      EXPECT_FALSE(owner->Get()->IsSetUp());
      break;
    case Interruption::kAnotherEffect:
      owner->Reset();
      owner->Reset(Make<CLifeGameEffect>(window.hwnd(), &image));
      break;
    case Interruption::kClosing:
      owner.reset();
      break;
  }
  Message message;
  EXPECT_FALSE(window.Wait(&message, 100));  // an interrupted set-up shows no frame
  {
    CDibImage::FrameAccess access(image);
    ASSERT_EQ(effects_test::Pixels(image), effects_test::Pixels(expected));
  }
  gate.Open();

  if (how != Interruption::kStop) {
    if (!owner) owner = std::make_unique<CEffectOwner>();
    owner->Reset();
    owner->Reset(Make<Effect>(window.hwnd(), &image));
  }
  Oracle reference = MakeOracle<Oracle>(&expected);
  for (int frame = 1; frame <= 2; ++frame) {
    owner->StartFrame();
    ASSERT_TRUE(window.Wait(&message, 30000)) << "frame " << frame;
    ASSERT_TRUE(owner->IsCurrentFrame(message.wParam, message.lParam));
    reference.Step();
    CDibImage::FrameAccess access(image);
    ASSERT_EQ(effects_test::Pixels(image), effects_test::Pixels(expected)) << "frame " << frame;
  }
  owner->Reset();
}

template <typename Effect, typename Oracle>
void EveryInterruption() {
  for (Interruption how : {Interruption::kStop, Interruption::kAnotherEffect, Interruption::kClosing})
    InterruptedThenRestarted<Effect, Oracle>(how);
}

TEST_F(EffectSetUpTest, FireInterruptedThenRestarted) { EveryInterruption<CFireEffect, oracle::Fire>(); }
TEST_F(EffectSetUpTest, RippleInterruptedThenRestarted) { EveryInterruption<CRippleEffect, oracle::Ripple>(); }
TEST_F(EffectSetUpTest, TunnelInterruptedThenRestarted) { EveryInterruption<CTunnelEffect, oracle::Tunnel>(); }

}  // namespace
