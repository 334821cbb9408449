#include "files/prefetch.h"

#include <system_error>

#include "files/picture_file.h"
#include "image/scale.h"

CPrefetcher::~CPrefetcher() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bQuit = true;
    m_cancel = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CPrefetcher::Start(const std::string& path, const platform::FileStamp& stamp, unsigned generation,
                        CDibImage* target, const ViewOptions& options, CDibImage* scaled) {
  std::unique_lock<std::mutex> lock(m_mutex);
  CancelLocked(lock);
  m_strPath = path;
  m_pTarget = target;
  m_pScaled = scaled;
  m_result = Result{};
  m_result.stamp = stamp;
  m_result.generation = generation;
  m_result.options = options;
  m_state = State::kQueued;
  if (!m_thread.joinable()) m_thread = std::thread(&CPrefetcher::Run, this);
  lock.unlock();
  m_changed.notify_all();
}

void CPrefetcher::CancelLocked(std::unique_lock<std::mutex>& lock) {
  if (m_state == State::kRunning) {
    m_cancel = true;
    m_changed.wait(lock, [this] { return m_state != State::kRunning; });
  }
  m_cancel = false;
  m_state = State::kIdle;
  m_pTarget = nullptr;
  m_pScaled = nullptr;
}

void CPrefetcher::Cancel() {
  std::unique_lock<std::mutex> lock(m_mutex);
  CancelLocked(lock);
}

bool CPrefetcher::Finish(const std::string& path, Result* result) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_state == State::kIdle) return false;
  if (m_strPath != path) {
    CancelLocked(lock);
    return false;
  }
  // Queued or running: the thread finishes it (a second decode would only add to it).
  m_changed.wait(lock, [this] { return m_state == State::kDone; });
  *result = m_result;
  m_state = State::kIdle;
  m_pTarget = nullptr;
  m_pScaled = nullptr;
  return true;
}

bool CPrefetcher::Busy() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state == State::kQueued || m_state == State::kRunning;
}

void CPrefetcher::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_bQuit || m_state == State::kQueued; });
    if (m_bQuit) return;
    m_state = State::kRunning;
    const std::string path = m_strPath;
    CDibImage* target = m_pTarget;
    CDibImage* scaled = m_pScaled;
    const ViewOptions options = m_result.options;
    lock.unlock();
    // The picture as the view will show it, when it is larger than the box. A JPEG that
    // is not turned is scaled on a second thread as its rows come, so that the scaled
    // picture is there soon after the last row; any other picture once it is read.
    CRowProgress progress;
    std::thread alongside;
    bool begun = false, scaledAlong = false;
    int alongWidth = 0, alongHeight = 0;
    if (scaled && options.fitWidth > 0 && options.fitHeight > 0 && ChooseReader(path) == PictureReader::kJpeg) {
      try {
        alongside = std::thread([&] {
          int w = 0, h = 0;
          if (!progress.WaitForBegin(&w, &h)) return;
          begun = true;
          if (!FitInside(w, h, options.fitWidth, options.fitHeight, &alongWidth, &alongHeight)) return;
          scaledAlong = ScaleAreaAverageAsRowsCome(*target, *scaled, alongWidth, alongHeight, progress) != FALSE;
        });
      } catch (const std::system_error&) {
        // No thread to be had: the picture is scaled once it is read.
      }
    }
    int width = 0, height = 0;
    const BOOL ok = ReadPictureInto(path, nullptr, *target, width, height, &m_cancel, options.turnByExif,
                                    alongside.joinable() ? &progress : nullptr);
    progress.End();
    if (alongside.joinable()) alongside.join();
    int scaledWidth = 0, scaledHeight = 0;
    if (begun) {
      if (scaledAlong) {
        scaledWidth = alongWidth;
        scaledHeight = alongHeight;
      }
    } else if (ok && scaled && !m_cancel &&
               FitInside(width, height, options.fitWidth, options.fitHeight, &scaledWidth, &scaledHeight) &&
               !ScaleAreaAverage(*target, *scaled, scaledWidth, scaledHeight)) {
      scaledWidth = scaledHeight = 0;
    }
    lock.lock();
    m_result.ok = ok && !m_cancel;
    m_result.width = width;
    m_result.height = height;
    m_result.scaledWidth = scaledWidth;
    m_result.scaledHeight = scaledHeight;
    m_state = State::kDone;
    m_changed.notify_all();
  }
}
