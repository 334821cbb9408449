#include "spi/susie.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dib_surface.h"
#include "platform/file.h"
#include "platform/local_memory.h"

#ifdef _WIN32
// Exported through exports.def, which names them without stdcall decoration.
#define SPI_EXPORT extern "C"
#else
#define SPI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace spi {

namespace {

// A picture behind a 128-byte MacBinary header is recognised there too; the host
// then retries the decode at that offset.
constexpr std::size_t kMacBinaryHeader = static_cast<std::size_t>(kRetryOffset);

}  // namespace

// ---- Source ---------------------------------------------------------------------

Source::~Source() {
  if (m_file) platform::CloseFile(m_file);
}

int Source::Open(const char* buf, LONG_PTR len, unsigned int flags) {
  if (!buf || len < 0) return kInternalError;
  switch (flags & 7) {
    case 0: {
      HANDLE file = platform::OpenFileForRead(buf, platform::FileShare::kDenyWrite);
      if (file == INVALID_HANDLE_VALUE || !file) return kReadError;
      m_file = file;
      const std::int64_t size = platform::FileSize(file);
      if (size < 0 || static_cast<std::uint64_t>(size) < static_cast<std::uint64_t>(len)) return kReadError;
      m_offset = static_cast<std::uint64_t>(len);
      m_size = static_cast<std::uint64_t>(size) - m_offset;
      m_filePosition = static_cast<std::uint64_t>(-1);
      return kOk;
    }
    case 1:
      m_memory = reinterpret_cast<const BYTE*>(buf);
      m_size = static_cast<std::uint64_t>(len);
      return kOk;
    default:
      return kNotImplemented;
  }
}

bool Source::ReadAt(std::uint64_t position, void* out, std::size_t count, std::size_t* got) {
  *got = 0;
  if (position >= m_size) return true;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - position));
  if (m_memory) {
    std::memcpy(out, m_memory + position, count);
    *got = count;
    return true;
  }
  if (m_filePosition != position) {
    if (!platform::SeekFile(m_file, m_offset + position)) return false;
    m_filePosition = position;
  }
  auto* to = static_cast<BYTE*>(out);
  while (*got < count) {
    const auto bite = static_cast<std::uint32_t>(std::min<std::size_t>(count - *got, 1u << 30));
    std::uint32_t read = 0;
    if (!platform::ReadFileBytes(m_file, to + *got, bite, &read)) {
      m_filePosition = static_cast<std::uint64_t>(-1);
      return false;
    }
    *got += read;
    m_filePosition += read;
    if (read == 0) break;
  }
  return true;
}

int Source::ReadAll(std::unique_ptr<BYTE[]>& storage, const BYTE** data, std::size_t* size) {
  if (m_size > SIZE_MAX) return kNoMemory;
  *size = static_cast<std::size_t>(m_size);
  if (m_memory) {
    *data = m_memory;
    return kOk;
  }
  storage.reset(new (std::nothrow) BYTE[*size ? *size : 1]);
  if (!storage) return kNoMemory;
  std::size_t got = 0;
  if (!ReadAt(0, storage.get(), *size, &got) || got != *size) return kReadError;
  *data = storage.get();
  return kOk;
}

std::size_t SequentialReader::Read(void* out, std::size_t count) {
  auto* to = static_cast<BYTE*>(out);
  std::size_t done = 0;
  while (done < count && !m_failed) {
    if (m_used == m_filled) {
      m_position += m_filled;
      m_used = m_filled = 0;
      if (!m_source.ReadAt(m_position, m_buffer, sizeof m_buffer, &m_filled)) m_failed = true;
      if (m_filled == 0) break;
    }
    const std::size_t n = std::min(count - done, m_filled - m_used);
    std::memcpy(to + done, m_buffer + m_used, n);
    m_used += n;
    done += n;
  }
  return done;
}

// ---- Picture --------------------------------------------------------------------

bool FitsBound(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  // Divided: the product of two sizes near 2^31 passes 64 bits.
  return DibStride(width, 24) <= std::min(kMaxPictureBytes, platform::kMaxDibBytes) / height;
}

Picture::~Picture() { Free(); }

void Picture::Free() {
  if (m_infoBlock) {
    platform::LocalUnlock(m_infoBlock);
    platform::LocalFree(m_infoBlock);
  }
  if (m_bitsBlock) {
    platform::LocalUnlock(m_bitsBlock);
    platform::LocalFree(m_bitsBlock);
  }
  m_infoBlock = m_bitsBlock = nullptr;
  m_palette = nullptr;
  m_bits = nullptr;
}

int Picture::Create(std::int64_t width, std::int64_t height, int bitCount) {
  Free();
  if (!FitsBound(width, height) || (bitCount != 8 && bitCount != 24)) return kNoMemory;
  const int colours = bitCount == 8 ? 256 : 0;
  const std::size_t stride = static_cast<std::size_t>(DibStride(width, bitCount));
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  m_infoBlock = platform::LocalAlloc(LHND, sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD));
  // Every byte of the bits is written by the decoder or cleared below: no zero-fill.
  m_bitsBlock = platform::LocalAlloc(LMEM_MOVEABLE, bytes);
  if (!m_infoBlock || !m_bitsBlock) {
    Free();
    return kNoMemory;
  }
  auto* header = static_cast<BITMAPINFOHEADER*>(platform::LocalLock(m_infoBlock));
  m_bits = static_cast<BYTE*>(platform::LocalLock(m_bitsBlock));
  if (!header || !m_bits) {
    Free();
    return kMemoryError;
  }
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = static_cast<LONG>(width);
  header->biHeight = static_cast<LONG>(height);
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bitCount);
  header->biCompression = BI_RGB;
  header->biSizeImage = static_cast<DWORD>(bytes);
  header->biClrUsed = static_cast<DWORD>(colours);
  m_palette = colours ? reinterpret_cast<RGBQUAD*>(header + 1) : nullptr;
  m_width = static_cast<int>(width);
  m_height = static_cast<int>(height);
  m_bitCount = bitCount;
  m_stride = stride;
  const std::size_t used = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount / 8);
  if (used < stride) {
    for (int y = 0; y < m_height; ++y) std::memset(Row(y) + used, 0, stride - used);
  }
  return kOk;
}

void Picture::HandOver(HLOCAL* bitmapInfo, HLOCAL* bits) {
  platform::LocalUnlock(m_infoBlock);
  platform::LocalUnlock(m_bitsBlock);
  *bitmapInfo = m_infoBlock;
  *bits = m_bitsBlock;
  m_infoBlock = m_bitsBlock = nullptr;
  m_palette = nullptr;
  m_bits = nullptr;
}

}  // namespace spi

// ---- The exported entry points --------------------------------------------------

using spi::kFormat;

SPI_EXPORT int WINAPI GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0 || infoNo < 0) return 0;
  const char* text = nullptr;
  if (infoNo == 0) {
    text = "00IN";
  } else if (infoNo == 1) {
    text = kFormat.name;
  } else if (infoNo - 2 < kFormat.filterTexts) {
    text = kFormat.filters[infoNo - 2];
  } else {
    return 0;
  }
  const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(bufferSize - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The second argument is an open file's handle or the address of its first bytes.
SPI_EXPORT int WINAPI IsSupported(const char*, void* fileOrHeader) {
  BYTE head[spi::kHeaderBytes] = {};
  std::size_t size = sizeof head;
  if (spi::IsFileHandle(fileOrHeader)) {
    std::uint32_t got = 0;
    if (!platform::ReadFileBytes(fileOrHeader, head, sizeof head, &got)) return 0;
    size = got;
  } else {
    std::memcpy(head, fileOrHeader, sizeof head);
  }
  if (kFormat.recognises(head, size)) return 1;
  if (size > spi::kMacBinaryHeader &&
      kFormat.recognises(head + spi::kMacBinaryHeader, size - spi::kMacBinaryHeader))
    return 1;
  return 0;
}

SPI_EXPORT int WINAPI GetPictureInfo(const char* buf, LONG_PTR len, unsigned int flags, SpiPictureInfo* info) {
  if (!info) return spi::kInternalError;
  spi::Source source;
  const int r = source.Open(buf, len, flags);
  if (r != spi::kOk) return r;
  SpiPictureInfo found = {};
  int result;
  try {
    result = kFormat.getInfo(source, &found);
  } catch (const std::bad_alloc&) {
    result = spi::kNoMemory;  // no exception leaves the plug-in
  }
  if (result == spi::kOk) *info = found;
  return result;
}

SPI_EXPORT int WINAPI GetPicture(const char* buf, LONG_PTR len, unsigned int flags, HLOCAL* bitmapInfo,
                                 HLOCAL* bits, SpiProgressCallback progress, LONG_PTR userData) {
  if (!bitmapInfo || !bits) return spi::kInternalError;
  *bitmapInfo = nullptr;
  *bits = nullptr;
  // Bits 8 to 10 choose the output: only local-memory handles (0) are made.
  if ((flags >> 8) & 7) return spi::kNotImplemented;
  spi::Source source;
  const int r = source.Open(buf, len, flags);
  if (r != spi::kOk) return r;
  spi::Progress reporter(progress, userData);
  spi::Picture picture;
  int result;
  try {
    result = kFormat.decode(source, picture, reporter);
  } catch (const std::bad_alloc&) {
    result = spi::kNoMemory;  // no exception leaves the plug-in
  }
  if (result != spi::kOk) return result;
  picture.HandOver(bitmapInfo, bits);
  return spi::kOk;
}

SPI_EXPORT int WINAPI GetPreview(const char*, LONG_PTR, unsigned int, HLOCAL*, HLOCAL*, SpiProgressCallback,
                                 LONG_PTR) {
  return spi::kNotImplemented;
}
