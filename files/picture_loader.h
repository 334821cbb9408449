// Reading the pictures the document shows, with a spare buffer and a prefetch.
//
// The document's buffer shows one picture; the loader keeps one spare buffer. A read
// fills the spare (reusing its memory) and then exchanges it with the shown buffer, so
// a failed read leaves the picture on screen as it was, and stepping between pictures
// of the same size takes no fresh memory. Memory: the shown picture and one spare.
//
// Prefetch decodes a built-in picture file (JPEG, PNG, BMP) into the spare on one
// background thread. Read uses that picture only when it is the file asked for, the
// file's size and last-write time are those it had when the decode began, and the
// plug-ins are the same; a read of that file before the decode ends waits for it.
// Anything else drops the prefetch, and the read is made as it always is, on the
// calling thread. So what is read never depends on whether a prefetch ran.
#pragma once

#include <string>

#include "files/prefetch.h"
#include "image/dib_image.h"
#include "plugins/spi_plugin_list.h"

class CPictureLoader {
 public:
  explicit CPictureLoader(CSpiPluginList& plugins) : m_plugins(plugins) {}

  // Reads `path` into the spare (ReadPictureInto, with the plug-ins and the options'
  // Exif turn) and moves the picture into `shown`, whose previous picture becomes the
  // spare. On FALSE `shown`, width and height are as they
  // were.
  BOOL Read(const std::string& path, CDibImage& shown, int& width, int& height);
  // The same, for a view that may show the picture scaled: when the decode-ahead made
  // the scaled picture of this one, it moves into `scaled` (whose picture becomes the
  // spare's) and `scaledMade` is true; otherwise `scaled` is untouched.
  BOOL Read(const std::string& path, CDibImage& shown, int& width, int& height, CDibImage& scaled,
            bool& scaledMade);
  // How pictures are read from now on; a prefetch made with other options is not used.
  void SetOptions(const ViewOptions& options) { m_options = options; }
  // Starts decoding `path` into the spare, when its extension is built in and the file
  // is there; drops any other prefetch.
  void Prefetch(const std::string& path);
  // Drops the prefetch; returns within a few rows of decoding.
  void Cancel();
  // The plug-in list changed: prefetched pictures and listings made before are stale.
  void PluginsChanged() { ++m_nGeneration; }
  unsigned PluginGeneration() const { return m_nGeneration; }
  // Gives back the spare's memory (when the shown picture is let go of as well).
  void ReleaseSpare();

  // For tests and benchmarks: whether a prefetch is queued or running, how many reads
  // took a prefetched picture, and the memory the spare holds.
  bool PrefetchBusy() { return m_prefetcher.Busy(); }
  int PrefetchesUsed() const { return m_nPrefetchesUsed; }
  std::int64_t SpareBytes() const { return m_spare.MemoryBytes(); }

 private:
  CSpiPluginList& m_plugins;
  unsigned m_nGeneration = 0;
  int m_nPrefetchesUsed = 0;
  ViewOptions m_options;
  CDibImage m_spare;
  CDibImage m_spareScaled;
  // Last: it ends its thread before the spare goes.
  CPrefetcher m_prefetcher;
};
