// The Susie side shared by Milaro's own import plug-ins (GIF, WebP, TIFF, HEIF).
//
// susie.cpp holds the exported entry points (GetPluginInfo, IsSupported,
// GetPictureInfo, GetPicture, GetPreview) and answers them with the one Format that
// each plug-in's source defines. A plug-in reads its input through a Source (a file
// from an offset, or a block of memory), builds what it hands back in a Picture (a
// BITMAPINFO and bottom-up bits in local memory, 8-bit with a palette or 24-bit) and
// reports its progress through a Progress, which tells it when the caller asks to stop.
//
// The same source builds the x86_64 Windows plug-ins (*.sph, 64-bit convention), the
// i686 ones (*.spi, stdcall, 26-byte record) and native shared objects for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "plugins/spi_interface.h"

namespace spi {

// The input of one call: a file read from an offset, or a caller's block of memory.
class Source {
 public:
  Source() = default;
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // `flags & 7` chooses the input kind as the interface defines it: 0 a file named by
  // `buf`, read from offset `len`; 1 `len` bytes of memory at `buf`. kOk, kReadError,
  // kInternalError (null or negative) or kNotImplemented (another kind).
  int Open(const char* buf, LONG_PTR len, unsigned int flags);

  std::uint64_t Size() const { return m_size; }
  // The whole input when it is memory, else null.
  const BYTE* Memory() const { return m_memory; }
  // Reads up to `count` bytes at `position` (from the picture's start); *got is the
  // number read, short at the end. False on a read error.
  bool ReadAt(std::uint64_t position, void* out, std::size_t count, std::size_t* got);
  // The whole input in memory: the caller's block, or the file read into `storage`.
  // kOk, kNoMemory or kReadError.
  int ReadAll(std::unique_ptr<BYTE[]>& storage, const BYTE** data, std::size_t* size);

 private:
  const BYTE* m_memory = nullptr;
  HANDLE m_file = nullptr;
  std::uint64_t m_offset = 0;  // where the picture starts in the file
  std::uint64_t m_size = 0;    // bytes from there to the end
  std::uint64_t m_filePosition = 0;
};

// Reads a Source front to back through a buffer, for decoders that take small bites.
class SequentialReader {
 public:
  explicit SequentialReader(Source& source) : m_source(source) {}
  // Up to `count` bytes; fewer at the end or after a read error (then failed()).
  std::size_t Read(void* out, std::size_t count);
  bool failed() const { return m_failed; }

 private:
  Source& m_source;
  std::uint64_t m_position = 0;  // of the buffer's first byte
  std::size_t m_used = 0;
  std::size_t m_filled = 0;
  bool m_failed = false;
  BYTE m_buffer[64 * 1024];
};

// Calls the caller's progress callback (which may be null).
class Progress {
 public:
  Progress(SpiProgressCallback callback, LONG_PTR userData) : m_callback(callback), m_userData(userData) {}
  // True when the caller asks to stop.
  bool Stop(int done, int total) { return m_callback && m_callback(done, total, m_userData) != 0; }

 private:
  SpiProgressCallback m_callback;
  LONG_PTR m_userData;
};

// What GetPicture hands back: a BITMAPINFO (header and, for 8 bits, a 256-entry
// palette) and the bits, in two local-memory blocks that stay locked while the
// plug-in fills them. Rows are bottom-up, padded to 4 bytes (the padding cleared).
// Freed by the destructor unless handed over.
class Picture {
 public:
  Picture() = default;
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Checks the size against the bound of the program's own readers (the 24-bit picture
  // the host makes of it must fit), then allocates. bitCount is 8 or 24. kOk or kNoMemory.
  int Create(std::int64_t width, std::int64_t height, int bitCount);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitCount() const { return m_bitCount; }
  // The 256 palette entries of an 8-bit picture (cleared to black).
  RGBQUAD* Palette() { return m_palette; }
  // Row y counted from the top.
  BYTE* Row(int y) { return m_bits + m_stride * static_cast<std::size_t>(m_height - 1 - y); }
  std::size_t Stride() const { return m_stride; }
  // The bits' first byte, the picture's bottom row.
  BYTE* Bits() { return m_bits; }
  // Unlocks both blocks and gives them to the caller.
  void HandOver(HLOCAL* bitmapInfo, HLOCAL* bits);

 private:
  void Free();

  HLOCAL m_infoBlock = nullptr;
  HLOCAL m_bitsBlock = nullptr;
  RGBQUAD* m_palette = nullptr;
  BYTE* m_bits = nullptr;
  std::size_t m_stride = 0;
  int m_width = 0;
  int m_height = 0;
  int m_bitCount = 0;
};

// The bound of the program's own readers on a picture's pixel bytes (as 24 bits), and
// on any single allocation of a library. Fuzzing builds of the plug-ins use a smaller
// one still: their fuzzers explore the decoders' logic, and large pictures would spend
// their time clearing memory.
#ifdef MILARO_SPI_MAX_BYTES
inline constexpr std::int64_t kMaxPictureBytes = MILARO_SPI_MAX_BYTES;
#else
inline constexpr std::int64_t kMaxPictureBytes = 0x7FFFFFFF;
#endif

// True when a picture of width x height fits kMaxPictureBytes as a 24-bit picture.
bool FitsBound(std::int64_t width, std::int64_t height);

// A pixel of colour c (0..255) with straight alpha a over white, rounded: the
// composite the program's PNG reader makes.
inline BYTE OverWhite(unsigned c, unsigned a) {
  const unsigned t = c * a + 255u * (255u - a) + 128u;
  return static_cast<BYTE>((t + (t >> 8)) >> 8);
}

// The plug-in's part: its texts and its decoder. Each plug-in source defines kFormat.
struct Format {
  const char* name;              // GetPluginInfo 1
  const char* const* filters;    // pattern, description, pattern, description, ...
  int filterTexts;               // number of texts in filters
  // Whether the first bytes of a file (at least 16, zeros past its end) are this format.
  bool (*recognises)(const BYTE* head, std::size_t size);
  // Fills width, height, colour depth and density; hTextInfo is left null.
  int (*getInfo)(Source& source, SpiPictureInfo* info);
  int (*decode)(Source& source, Picture& picture, Progress& progress);
};

extern const Format kFormat;

}  // namespace spi
