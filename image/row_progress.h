// The rows of a picture being decoded, told by the reader to whoever works on the
// picture beside it (the scale-down for the view), so that the rows can be used as they
// come instead of after the whole picture.
//
// The reader calls Begin once the picture's buffer has its size, Publish as rows from
// the top are complete, and the owner calls End when the read is over (whatever its
// outcome; a reader that does not tell its rows never calls Begin). Rows a waiter has
// seen published are complete in the buffer and are not written again.
#pragma once

#include <condition_variable>
#include <mutex>

class CRowProgress {
 public:
  // The picture's buffer has its size, width x height; no row is complete yet.
  void Begin(int width, int height) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bBegun = true;
      m_nWidth = width;
      m_nHeight = height;
    }
    m_changed.notify_all();
  }
  // Rows [0, rows) from the top are complete.
  void Publish(int rows) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (rows <= m_nRows) return;
      m_nRows = rows;
      if (rows < m_nWanted) return;  // nobody waits for these yet
    }
    m_changed.notify_all();
  }
  // The read is over: no more rows come.
  void End() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bEnded = true;
    }
    m_changed.notify_all();
  }

  // Waits for Begin: true with the picture's size, false when the read ended without it.
  bool WaitForBegin(int* width, int* height) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bBegun || m_bEnded; });
    if (!m_bBegun) return false;
    *width = m_nWidth;
    *height = m_nHeight;
    return true;
  }
  // Waits until rows [0, rows) are complete: false when the read ended before.
  bool WaitForRows(int rows) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nWanted = rows;
    m_changed.wait(lock, [&] { return m_nRows >= rows || m_bEnded; });
    return m_nRows >= rows;
  }

  // The rows the last WaitForRows asked for (0 before any): while it is more than
  // the rows published, the waiter waits (for tests).
  int Wanted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nWanted;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_bBegun = false;
  bool m_bEnded = false;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nRows = 0;
  int m_nWanted = 0;
};
