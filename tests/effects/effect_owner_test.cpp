// The owner of a window's effect: it stops a worker before the effect is destroyed, and
// its run numbers keep a late frame message of a stopped effect from being taken for a
// frame of the next one, also when the next effect is given the same address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#include "effects/effect.h"
#include "effects/effect_owner.h"
#include "platform/thread.h"
#include "tests/effects/counting_effect.h"
#include "tests/effects/pictures.h"
#include "tests/effects/post_gate.h"
#include "tests/effects/test_window.h"

namespace {

using effects_test::CountingEffect;
using effects_test::Done;
using effects_test::Fill;
using effects_test::GatedEffect;
using effects_test::Message;
using effects_test::PostGate;
using effects_test::StepGate;
using effects_test::TestWindow;

// Every object of this class lives in the same static block: the next one made gets
// the address of the last one, as a new effect may in the program.
class SameAddressEffect : public CountingEffect {
 public:
  using CountingEffect::CountingEffect;
  static void* operator new(std::size_t size);
  static void operator delete(void*) {}
};

alignas(std::max_align_t) unsigned char g_block[sizeof(SameAddressEffect)];
void* SameAddressEffect::operator new(std::size_t size) {
  if (size > sizeof g_block) throw std::bad_alloc();
  return g_block;
}

class EffectOwnerTest : public ::testing::Test {
 protected:
  void SetUp() override { effects_test::MakePicture(m_image, 8, 8, Fill::kFlat); }
  void TearDown() override { PostGate::Instance().Open(); }

  TestWindow m_window;
  CDibImage m_image;
};

TEST_F(EffectOwnerTest, FramesCarryTheRunNumberAndEveryEffectStartsANewRun) {
  CEffectOwner owner;
  EXPECT_FALSE(owner.HasEffect());
  owner.StartFrame();  // without an effect: nothing
  std::uint32_t previous = owner.Run();
  for (int round = 0; round < 3; ++round) {
    owner.Reset(std::make_unique<CountingEffect>(m_window.hwnd(), &m_image));
    ASSERT_TRUE(owner.HasEffect());
    EXPECT_NE(owner.Run(), 0u);
    EXPECT_NE(owner.Run(), previous);
    previous = owner.Run();
    owner.StartFrame();
    Message message;
    ASSERT_TRUE(m_window.Wait(&message, 5000));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_EFFECT_FRAME));
    EXPECT_EQ(message.wParam, reinterpret_cast<WPARAM>(owner.Get()));
    EXPECT_EQ(message.lParam, static_cast<LPARAM>(owner.Run()));
    EXPECT_TRUE(owner.IsCurrentFrame(message.wParam, message.lParam));
    // The same effect with another run's number, or another effect with this run's.
    EXPECT_FALSE(owner.IsCurrentFrame(message.wParam, message.lParam + 1));
    EXPECT_FALSE(owner.IsCurrentFrame(message.wParam + 8, message.lParam));
  }
  const Message last{WM_EFFECT_FRAME, reinterpret_cast<WPARAM>(owner.Get()), static_cast<LPARAM>(owner.Run())};
  owner.Reset();
  EXPECT_FALSE(owner.HasEffect());
  EXPECT_FALSE(owner.IsCurrentFrame(last.wParam, last.lParam));
}

TEST_F(EffectOwnerTest, ResetWaitsForTheFrameInProgressBeforeDestroying) {
  CEffectOwner owner;
  std::atomic<bool> destroyed{false};
  StepGate gate;
  auto effect = std::make_unique<GatedEffect>(m_window.hwnd(), &m_image, &gate);
  GatedEffect* raw = effect.get();
  effect->m_pDestroyed = &destroyed;
  owner.Reset(std::move(effect));
  owner.StartFrame();
  EXPECT_TRUE(raw->IsRunning());
  ASSERT_TRUE(gate.WaitEntered(1, 5000));
  // Reset must not destroy the effect under its worker: while the frame is held it
  // has not returned and the effect lives.
  Done reset;
  std::thread resetter([&] {
    owner.Reset();
    reset.Raise();
  });
  EXPECT_FALSE(reset.Wait(200));
  EXPECT_FALSE(destroyed.load());
  gate.Release();
  EXPECT_TRUE(reset.Wait(5000));
  resetter.join();
  EXPECT_TRUE(destroyed.load());
  Message message;
  ASSERT_TRUE(m_window.Wait(&message, 5000));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_EFFECT_FRAME));
}

// The worker of the first run has finished its frame and lowered its flag, but posts
// only after Stop has returned, the effect is gone and a new effect lives at the same
// address. Handled the way the view does (draw and start the next frame only for the
// current run), the late message is not a frame and one chain of frames goes on.
TEST_F(EffectOwnerTest, ALateFrameOfAStoppedEffectIsNotTakenForOneOfTheNextAtTheSameAddress) {
  PostGate& gate = PostGate::Instance();
  gate.Close();
  CEffectOwner owner;
  owner.Reset(std::make_unique<SameAddressEffect>(m_window.hwnd(), &m_image));
  const WPARAM oldEffect = reinterpret_cast<WPARAM>(owner.Get());
  const std::uint32_t oldRun = owner.Run();
  owner.StartFrame();
  ASSERT_TRUE(gate.WaitForArrivals(1, 5000));

  // As a demo command does: stop and destroy, make the next effect, start it.
  owner.Reset();
  owner.Reset(std::make_unique<SameAddressEffect>(m_window.hwnd(), &m_image));
  ASSERT_EQ(reinterpret_cast<WPARAM>(owner.Get()), oldEffect);
  auto* current = static_cast<SameAddressEffect*>(owner.Get());
  owner.StartFrame();
  ASSERT_TRUE(gate.WaitForArrivals(2, 5000));

  int stale = 0;
  int frames = 0;
  int mostInFlight = 0;
  auto handle = [&](const Message& message) {
    ASSERT_EQ(message.message, static_cast<UINT>(WM_EFFECT_FRAME));
    if (!owner.IsCurrentFrame(message.wParam, message.lParam)) {
      ++stale;
      return;
    }
    ++frames;
    if (frames < 20) owner.StartFrame();
    // Frames computed or being computed that the handler has not drawn yet.
    const int inFlight = current->m_steps.load() + (current->IsRunning() ? 1 : 0) - frames;
    if (inFlight > mostInFlight) mostInFlight = inFlight;
  };

  // The old run's message first, then the new run's frames.
  gate.ReleaseNext();
  Message message;
  ASSERT_TRUE(m_window.Wait(&message, 5000));
  EXPECT_EQ(message.wParam, oldEffect);
  EXPECT_EQ(message.lParam, static_cast<LPARAM>(oldRun));
  handle(message);
  gate.Open();
  while (frames < 20 && m_window.Wait(&message, 5000)) handle(message);
  EXPECT_EQ(frames, 20);
  // Nothing more comes: there was only one chain of frames.
  EXPECT_FALSE(m_window.Wait(&message, 300));
  owner.Reset();
  EXPECT_EQ(stale, 1);
  EXPECT_LE(mostInFlight, 1);
}

}  // namespace
