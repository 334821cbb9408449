// The effect framework with real worker threads and a real receiving window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effects/effect.h"
#include "effects/ripple_effect.h"
#include "platform/thread.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"
#include "tests/effects/test_window.h"

namespace {

using effects_test::Fill;
using effects_test::Message;
using effects_test::TestWindow;

// An effect whose frames count, take `stepMs` each and return `result`.
class CountingEffect : public CEffect {
 public:
  CountingEffect(HWND hWnd, CDibImage* image, int stepMs = 0, int result = 1)
      : CEffect(hWnd, image), m_stepMs(stepMs), m_result(result) {}
  int Step() override {
    if (m_stepMs) platform::Sleep(m_stepMs);
    m_steps.fetch_add(1);
    return m_result;
  }
  std::atomic<int> m_steps{0};

 private:
  int m_stepMs;
  int m_result;
};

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
  CountingEffect effect(window.hwnd(), &image, 0, 0);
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
  CountingEffect effect(window.hwnd(), &image, 150);
  effect.Start();
  // Raised by Start itself, before the worker could have run.
  EXPECT_TRUE(effect.IsRunning());
  CFrameTimer timer;
  effect.Stop();
  EXPECT_GE(timer.GetElapsed(), 0.1);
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
  CountingEffect effect(window.hwnd(), &image, 100);
  effect.Start();
  effect.Start();  // stops (waits for) the first frame, then starts the second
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
