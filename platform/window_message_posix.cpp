#include "platform/window_message.h"

#include <chrono>

namespace platform {

BOOL PostWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return FALSE;
  hWnd->Post(PostedMessage{message, wParam, lParam});
  return TRUE;
}

}  // namespace platform

HWND__::~HWND__() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.clear();
}

void HWND__::Post(const platform::PostedMessage& message) {
  // Notified under the lock, so that the queue's end is ordered after this post.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.push_back(message);
  m_posted.notify_all();
}

bool HWND__::Wait(platform::PostedMessage* message, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_queue.empty(); }))
    return false;
  *message = m_queue.front();
  m_queue.pop_front();
  return true;
}
