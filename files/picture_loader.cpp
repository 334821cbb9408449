#include "files/picture_loader.h"

#include "files/picture_file.h"
#include "platform/file.h"

BOOL CPictureLoader::Read(const std::string& path, CDibImage& shown, int& width, int& height) {
  CDibImage noScaled;
  bool scaledMade = false;
  return Read(path, shown, width, height, noScaled, scaledMade);
}

BOOL CPictureLoader::Read(const std::string& path, CDibImage& shown, int& width, int& height, CDibImage& scaled,
                          bool& scaledMade) {
  scaledMade = false;
  CPrefetcher::Result prefetched;
  if (m_prefetcher.Finish(path, &prefetched)) {
    platform::FileStamp now;
    if (prefetched.ok && prefetched.generation == m_nGeneration && prefetched.options == m_options &&
        platform::GetFileStamp(path.c_str(), &now) && now == prefetched.stamp) {
      shown.Swap(m_spare);
      if (prefetched.scaledWidth > 0) {
        scaled.Swap(m_spareScaled);
        scaledMade = true;
      }
      width = prefetched.width;
      height = prefetched.height;
      ++m_nPrefetchesUsed;
      return TRUE;
    }
  }
  int w = 0, h = 0;
  if (!ReadPictureInto(path, &m_plugins, m_spare, w, h, nullptr, m_options.turnByExif)) return FALSE;
  shown.Swap(m_spare);
  width = w;
  height = h;
  return TRUE;
}

void CPictureLoader::Prefetch(const std::string& path) {
  m_prefetcher.Cancel();
  if (ChooseReader(path) == PictureReader::kPlugin) return;
  // A file written in the last moments: its stamp would not prove a prefetched picture current.
  platform::FileStamp stamp;
  if (!platform::GetFileStamp(path.c_str(), &stamp)) return;
  if (!platform::IsSettled(stamp.lastWrite, platform::CurrentFileTime())) return;
  m_prefetcher.Start(path, stamp, m_nGeneration, &m_spare, m_options, &m_spareScaled);
}

void CPictureLoader::Cancel() { m_prefetcher.Cancel(); }

void CPictureLoader::ReleaseSpare() {
  m_prefetcher.Cancel();
  m_spare.Release();
  m_spareScaled.Release();
}
