// AVIF files read through libavif, for the HEIF plug-in: image sequences (a track, with
// or without a still picture beside it) and the files libheif refuses that libavif
// reads (an image pyramid's group, an AV1 stream with bytes after its picture, ...).
//
// A Sequence parses a file once and decodes any of its frames; the HEIF plug-in asks
// for the first. Every frame's size is checked against the readers' bound before the
// frame is decoded, and the decoder refuses a coded picture larger than that.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/susie.h"

struct avifDecoder;

namespace spi::avif {

class Sequence {
 public:
  Sequence() = default;
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // Parses data[0, size), which the caller keeps while the Sequence lives. kOk,
  // kBrokenData, kNoMemory (the picture passes the bound) or kUnknownFormat.
  int Open(const BYTE* data, std::size_t size);
  // The picture as shown: after its crop, rotation and mirror.
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The number of frames the file lists (1 for a still picture).
  int FrameCount() const;
  // Frame `index` (0 the first) as 24 bits, alpha over white. kOk, kBrokenData,
  // kNoMemory or kStopped.
  int Decode(int index, Picture& picture, Progress& progress);

 private:
  avifDecoder* m_decoder = nullptr;
  int m_width = 0;
  int m_height = 0;
};

// The plug-in's GetInfo and Decode for a whole input, through a Sequence (its first
// frame). kUnknownFormat for a file that is not AVIF.
int GetInfo(Source& source, SpiPictureInfo* info);
int DecodeFirstFrame(Source& source, Picture& picture, Progress& progress);

// A format whose GetInfo and Decode fall back on the two above when its own refuse a
// file as damaged or unknown (kBrokenData, kUnknownFormat) and the file is AVIF.
Format WithSequences(const Format& format);

}  // namespace spi::avif
