// The effect framework with real worker threads and a real receiving window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effects/effect.h"
#include "effects/ripple_effect.h"
#include "platform/thread.h"
#include "tests/effects/counting_effect.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"
#include "tests/effects/test_window.h"

namespace {

using effects_test::CountingEffect;
using effects_test::Done;
using effects_test::Fill;
using effects_test::GatedEffect;
using effects_test::Message;
using effects_test::StepGate;
using effects_test::TestWindow;

static_assert(WM_EFFECT_FRAME == 1029, "the frame message is WM_USER + 5");

TEST(EffectFramework, EachStartPostsOneCompleteFrameWithTheEffectsAddress) {
  TestWindow window;
  CDibImage image, expected;
  effects_test::MakePicture(image, 64, 48, Fill::kNoise);
  effects_test::MakePicture(expected, 64, 48, Fill::kNoise);
  CRippleEffect effect(window.hwnd(), &image);
  oracle::Ripple reference(&expected);
  for (int frame = 1; frame <= 5; ++frame) {
    effect.Start();
    Message message;
    ASSERT_TRUE(window.Wait(&message, 5000)) << "frame " << frame;
    EXPECT_EQ(message.message, static_cast<UINT>(WM_EFFECT_FRAME));
    EXPECT_EQ(message.wParam, reinterpret_cast<WPARAM>(static_cast<CEffect*>(&effect)));
    EXPECT_EQ(message.lParam, 0);
    EXPECT_FALSE(effect.IsRunning());
    reference.Step();
    CDibImage::FrameAccess access(image);
    EXPECT_EQ(effects_test::Pixels(image), effects_test::Pixels(expected)) << "frame " << frame;
  }
  Message extra;
  EXPECT_FALSE(window.Wait(&extra, 100));
}

TEST(EffectFramework, StartOnAnEightBitBufferMakesNoThread) {
  TestWindow window;
  CDibImage image;
  image.Create(8, 8, 8);
  image.CreateSection(nullptr);
  CountingEffect effect(window.hwnd(), &image);
  effect.Start();
  EXPECT_FALSE(effect.IsRunning());
  Message message;
  EXPECT_FALSE(window.Wait(&message, 200));
  EXPECT_EQ(effect.m_steps.load(), 0);
}

TEST(EffectFramework, StepReturningZeroPostsNothing) {
  TestWindow window;
  CDibImage image;
  effects_test::MakePicture(image, 4, 4, Fill::kFlat);
  CountingEffect effect(window.hwnd(), &image, 0);
  effect.Start();
  effect.Stop();
  EXPECT_EQ(effect.m_steps.load(), 1);
  Message message;
  EXPECT_FALSE(window.Wait(&message, 200));
}

TEST(EffectFramework, StopOnAnIdleEffectSleepsOnce) {
  CDibImage image;
  effects_test::MakePicture(image, 4, 4, Fill::kFlat);
  CountingEffect effect(nullptr, &image);
  CFrameTimer timer;
  effect.Stop();
  const double elapsed = timer.GetElapsed();
  EXPECT_GE(elapsed, 0.045);
  EXPECT_LT(elapsed, 1.0);
}

TEST(EffectFramework, RunningFromStartUntilTheFrameIsDone) {
  TestWindow window;
  CDibImage image;
  effects_test::MakePicture(image, 4, 4, Fill::kFlat);
  StepGate gate;
  GatedEffect effect(window.hwnd(), &image, &gate);
  effect.Start();
  // Raised by Start itself, before the worker could have run.
  EXPECT_TRUE(effect.IsRunning());
  ASSERT_TRUE(gate.WaitEntered(1, 5000));
  EXPECT_TRUE(effect.IsRunning());
  // Stop waits for the frame in progress: it has not returned while the frame is held.
  Done stopped;
  std::thread stopper([&] {
    effect.Stop();
    stopped.Raise();
  });
  EXPECT_FALSE(stopped.Wait(200));
  gate.Release();
  EXPECT_TRUE(stopped.Wait(5000));
  stopper.join();
  EXPECT_EQ(effect.m_steps.load(), 1);
  EXPECT_FALSE(effect.IsRunning());
  Message message;
  EXPECT_TRUE(window.Wait(&message, 5000));
}

TEST(EffectFramework, FrameAccessKeepsTheWorkerOutOfStep) {
  TestWindow window;
  CDibImage image;
  effects_test::MakePicture(image, 4, 4, Fill::kFlat);
  CountingEffect effect(window.hwnd(), &image);
  Message message;
  {
    CDibImage::FrameAccess access(image);
    effect.Start();
    EXPECT_FALSE(window.Wait(&message, 150));
    EXPECT_EQ(effect.m_steps.load(), 0);
    EXPECT_TRUE(effect.IsRunning());
  }
  ASSERT_TRUE(window.Wait(&message, 5000));
  EXPECT_EQ(effect.m_steps.load(), 1);
}

TEST(EffectFramework, StartWhileAFrameRunsWaitsForIt) {
  TestWindow window;
  CDibImage image;
  effects_test::MakePicture(image, 4, 4, Fill::kFlat);
  StepGate gate;
  GatedEffect effect(window.hwnd(), &image, &gate);
  effect.Start();
  ASSERT_TRUE(gate.WaitEntered(1, 5000));
  // The second Start stops (waits for) the first frame, then starts the second.
  Done restarted;
  std::thread starter([&] {
    effect.Start();
    restarted.Raise();
  });
  EXPECT_FALSE(restarted.Wait(200));
  EXPECT_EQ(effect.m_steps.load(), 0);
  gate.Release();
  EXPECT_TRUE(restarted.Wait(5000));
  starter.join();
  ASSERT_TRUE(gate.WaitEntered(2, 5000));
  EXPECT_EQ(effect.m_steps.load(), 1);
  gate.Release();
  effect.Stop();
  EXPECT_EQ(effect.m_steps.load(), 2);
  Message message;
  EXPECT_TRUE(window.Wait(&message, 5000));
  EXPECT_TRUE(window.Wait(&message, 5000));
  EXPECT_FALSE(window.Wait(&message, 100));
}

TEST(FrameTimer, MeasuresSecondsSinceRestart) {
  CFrameTimer timer;
  EXPECT_GT(timer.m_dFrequency, 0.0);
  platform::Sleep(30);
  const double first = timer.GetElapsed();
  EXPECT_GE(first, 0.029);
  EXPECT_LT(first, 5.0);
  EXPECT_GE(timer.GetElapsed(), first);  // reading does not restart
  timer.Restart();
  EXPECT_LT(timer.GetElapsed(), first);
}

TEST(EffectFramework, SeedIsTheCalendarTime) {
  CDibImage image;
  effects_test::MakePicture(image, 2, 2, Fill::kFlat);
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  CountingEffect effect(nullptr, &image);
  const auto after = static_cast<std::uint32_t>(std::time(nullptr));
  EXPECT_GE(effect.m_nSeed, before);
  EXPECT_LE(effect.m_nSeed, after);
  EXPECT_EQ(effect.m_nWidth, 2);
  EXPECT_EQ(effect.m_nHeight, 2);
}

}  // namespace
