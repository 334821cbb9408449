// A gate in the effects' set-up (CEffect::s_pDuringSetUp): the set-up's n-th look at
// whether to give up waits there until the effect is being stopped or the test opens
// the gate, so that a test can act while a set-up is in progress, part-way through.
// A set-up on the thread that armed the gate (where none should run) is noted but not
// held, so such a test fails instead of waiting for itself.
// One gate for the whole test program; it outlives every worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "effects/effect.h"

namespace effects_test {

class SetUpGate {
 public:
  static SetUpGate& Instance() {
    static SetUpGate* gate = new SetUpGate;  // never destroyed: a worker may still be inside
    return *gate;
  }

  // Counts the set-up's looks from now on and holds the `call`-th (from 1); 0 holds none.
  void HoldAt(int call) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_holdAt = call;
      m_calls = 0;
      m_held = false;
      m_open = false;
      m_armedBy = std::this_thread::get_id();
    }
    CEffect::s_pDuringSetUp.store(&SetUpGate::Hook);
  }
  // Lets a held set-up go on and takes the hook away.
  void Open() {
    CEffect::s_pDuringSetUp.store(nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Waits up to timeoutMs until a set-up is held.
  bool WaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // The thread the held set-up runs on.
  std::thread::id HeldThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread;
  }

 private:
  SetUpGate() = default;

  static void Hook(const CEffect& effect) { Instance().Look(effect); }
  void Look(const CEffect& effect) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (++m_calls != m_holdAt) return;
    m_held = true;
    m_thread = std::this_thread::get_id();
    m_changed.notify_all();
    if (m_thread == m_armedBy) return;
    // Stop raises the effect's flag without telling the gate: look every millisecond.
    while (!m_open && !effect.IsStopping()) m_changed.wait_for(lock, std::chrono::milliseconds(1));
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_holdAt = 0;
  int m_calls = 0;
  bool m_held = false;
  bool m_open = true;
  std::thread::id m_thread;
  std::thread::id m_armedBy;
};

}  // namespace effects_test
