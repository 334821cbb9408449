// Posting a message to a window from any thread.
// Windows: PostMessageA to a real window.
// POSIX:   there are no windows; an HWND is the address of an HWND__, a thread-safe
//          message queue that posts go into, in order, and that tests wait on.
#pragma once

#include "platform/types.h"

#ifndef _WIN32
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#endif

namespace platform {

// Places the message in the window's queue and returns at once. FALSE when it
// cannot be posted (a null window, for one).
BOOL PostWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

#ifndef _WIN32
struct PostedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
#endif

}  // namespace platform

#ifndef _WIN32
// The POSIX stand-in for a window: what platform::PostWindowMessage delivers, first in first out.
// Like a window, it must outlive every thread that may still post to it.
struct HWND__ {
  HWND__() = default;
  // Takes the lock, so that the queue's end is ordered after every post.
  ~HWND__();
  void Post(const platform::PostedMessage& message);
  // Takes the oldest message, waiting up to timeoutMs for one. False on time-out.
  bool Wait(platform::PostedMessage* message, int timeoutMs);

 private:
  std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<platform::PostedMessage> m_queue;
};
#endif
