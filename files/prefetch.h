// One background thread that decodes a picture file ahead of the step that will show
// it, into a buffer the caller lends it.
//
// Only the built-in readers run there (JPEG, PNG, BMP): plug-ins are called on the
// window's thread alone. The thread touches no window and no other buffer; the caller
// leaves the lent buffer alone from Start until Finish or Cancel returns. Cancel stops
// a decode within a few rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "files/shown_picture.h"
#include "image/dib_image.h"
#include "platform/file.h"

class CPrefetcher {
 public:
  struct Result {
    BOOL ok = FALSE;
    int width = 0;
    int height = 0;
    platform::FileStamp stamp;  // the file's as Start was given it
    unsigned generation = 0;    // as Start was given it
    ViewOptions options;        // as Start was given them
    // The size of the scaled picture made beside the decoded one; 0 x 0 when none was
    // made (the picture fits the box, or there is none).
    int scaledWidth = 0;
    int scaledHeight = 0;
  };

  CPrefetcher() = default;
  // Cancels the decode in progress and ends the thread.
  ~CPrefetcher();
  CPrefetcher(const CPrefetcher&) = delete;
  CPrefetcher& operator=(const CPrefetcher&) = delete;

  // Cancels any decode, then has the thread decode `path` into `target`. `path` must
  // have a built-in extension.
  // With `options`, the picture is turned as they say, and a picture larger than their
  // box is also scaled to fit it into `scaled` (lent the same way).
  void Start(const std::string& path, const platform::FileStamp& stamp, unsigned generation, CDibImage* target,
             const ViewOptions& options = {}, CDibImage* scaled = nullptr);
  // Drops the present decode, if any; returns once the thread no longer touches the
  // buffer it was lent.
  void Cancel();
  // When the present decode is of `path`: waits for it to end, hands its result over
  // and returns true. Otherwise cancels whatever there is and returns false.
  bool Finish(const std::string& path, Result* result);
  // True while a decode is queued or running (for tests).
  bool Busy();

 private:
  enum class State { kIdle, kQueued, kRunning, kDone };

  void Run();
  // With the lock held: drops the job, waiting for a running decode to stop.
  void CancelLocked(std::unique_lock<std::mutex>& lock);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::kIdle;
  bool m_bQuit = false;
  std::atomic<bool> m_cancel{false};
  std::string m_strPath;
  CDibImage* m_pTarget = nullptr;
  CDibImage* m_pScaled = nullptr;
  Result m_result;
  std::thread m_thread;  // started with the first job
};
