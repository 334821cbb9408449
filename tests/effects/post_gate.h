// A gate for the effects' workers at their last step: between lowering the running flag
// and posting WM_EFFECT_FRAME (CEffect::s_pBeforePost). While it is closed, every worker
// that gets there waits, in order of arrival, until the test lets it through; so a test
// can make a frame message arrive after Stop has returned, whatever the scheduler does.
// One gate for the whole test program; it outlives every worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "effects/effect.h"

namespace effects_test {

class PostGate {
 public:
  static PostGate& Instance() {
    static PostGate* gate = new PostGate;  // never destroyed: a worker may still be inside
    return *gate;
  }

  // From now on every worker waits at the gate; the counts start again from 0.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_open = false;
      m_arrived = 0;
      m_released = 0;
    }
    CEffect::s_pBeforePost.store(&PostGate::Hook);
  }
  // Lets every worker through, now and later, and takes the hook away.
  void Open() {
    CEffect::s_pBeforePost.store(nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Lets the earliest worker that is (or will be) held go on to post.
  void ReleaseNext() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_released;
    m_changed.notify_all();
  }
  // Waits up to timeoutMs until `count` workers have reached the gate since Close.
  bool WaitForArrivals(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_arrived >= count; });
  }
  // Workers held at the gate right now.
  int Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
  }

 private:
  PostGate() = default;

  static void Hook() { Instance().Pass(); }
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const int ticket = m_arrived++;
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open || ticket < m_released; });
    --m_waiting;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = true;
  int m_arrived = 0;
  int m_released = 0;
  int m_waiting = 0;
};

}  // namespace effects_test
