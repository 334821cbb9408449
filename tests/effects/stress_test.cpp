// Starts, stops and deletes the four effects in random order, with frames read in
// between, as the view does; run under ThreadSanitizer to find races.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "effects/effect_owner.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/pictures.h"
#include "tests/effects/test_window.h"

namespace {

using effects_test::Fill;

std::unique_ptr<CEffect> MakeEffect(int kind, HWND hWnd, CDibImage* image) {
  switch (kind) {
    case 0: return std::make_unique<CFireEffect>(hWnd, image);
    case 1: return std::make_unique<CRippleEffect>(hWnd, image);
    case 2: return std::make_unique<CTunnelEffect>(hWnd, image);
    default: return std::make_unique<CLifeGameEffect>(hWnd, image);
  }
}

TEST(EffectStress, StartStopDeleteInRandomOrder) {
  effects_test::TestWindow window;
  // One picture per effect, as one effect at a time works on a view's picture.
  CDibImage images[4];
  CEffectOwner effects[4];
  std::vector<std::uint8_t> loaded[4];
  bool changed[4] = {};
  for (int k = 0; k < 4; ++k) {
    effects_test::MakePicture(images[k], 48 + k, 36, Fill::kNoise);
    loaded[k] = effects_test::Pixels(images[k]);
  }
  std::mt19937 random(20240501);
  int started = 0;
  for (int operation = 0; operation < 1000; ++operation) {
    const int k = static_cast<int>(random() % 4);
    const int what = static_cast<int>(random() % 100);
    if (!effects[k].HasEffect()) {
      effects[k].Reset(MakeEffect(k, window.hwnd(), &images[k]));
      continue;
    }
    CEffect& effect = *effects[k].Get();
    if (what < 45) {
      // Like the view: the next frame only once the last one is done.
      if (!effect.IsRunning()) {
        effect.Start();
        ++started;
      }
    } else if (what < 88) {
      // Read the frame, as drawing and copying do: while the guard is held no worker
      // writes, so two reads in a row agree.
      CDibImage::FrameAccess access(images[k]);
      const auto frame = effects_test::Pixels(images[k]);
      EXPECT_EQ(effects_test::Pixels(images[k]), frame);
      changed[k] = changed[k] || frame != loaded[k];
    } else if (what < 92) {
      effect.Stop();
    } else {
      effects[k].Reset();  // waits for a frame in progress
    }
    effects_test::Message message;
    while (window.Wait(&message, 0)) EXPECT_EQ(message.message, static_cast<UINT>(WM_EFFECT_FRAME));
  }
  for (auto& effect : effects) effect.Reset();
  EXPECT_GT(started, 100);
  // The reads saw the frames the effects wrote.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(changed[k]) << k;
}

}  // namespace
