// Test effects that do no pixel work.
//   CountingEffect  counts its frames, returns `result` from each, and raises a flag
//                   when it is destroyed.
//   GatedEffect     the same, but each frame waits inside Step at a StepGate until the
//                   test releases it: a test knows that a frame is in progress
//                   (WaitEntered) and says when it ends (Release), so events are
//                   ordered without sleeping.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "effects/effect.h"

namespace effects_test {

class CountingEffect : public CEffect {
 public:
  CountingEffect(HWND hWnd, CDibImage* image, int result = 1) : CEffect(hWnd, image), m_result(result) {}
  ~CountingEffect() override {
    if (m_pDestroyed) m_pDestroyed->store(true);
  }
  int Step() override {
    m_steps.fetch_add(1);
    return m_result;
  }
  std::atomic<int> m_steps{0};
  std::atomic<bool>* m_pDestroyed = nullptr;

 private:
  int m_result;
};

// Holds each frame of a GatedEffect inside Step until the test releases it. It belongs
// to the test and outlives the effect, so that an effect destroyed too early is seen
// as destroyed (its flag) rather than blocking on a gate it owns.
class StepGate {
 public:
  // Called by the worker in Step: waits until this frame is released.
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int frame = ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released >= frame; });
  }
  // True once `count` frames have entered Step, false after `ms` without that.
  bool WaitEntered(int count, int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_entered >= count; });
  }
  // Lets the earliest frame that is (or will be) held in Step end.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_released;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  int m_released = 0;
};

class GatedEffect : public CountingEffect {
 public:
  GatedEffect(HWND hWnd, CDibImage* image, StepGate* gate) : CountingEffect(hWnd, image), m_pGate(gate) {}
  int Step() override {
    m_pGate->Pass();
    return CountingEffect::Step();
  }

 private:
  StepGate* m_pGate;
};

// A flag another thread raises when a call returns, waited for with a deadline.
class Done {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_changed.notify_all();
  }
  bool Wait(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_done; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
};

}  // namespace effects_test
