// A Susie picture plug-in for fuzzing: every answer it gives comes from the file it is
// asked about, so the fuzzer decides what the host is handed.
//
// File layout (a control block, then a BMP file whose parts become the blocks):
//   byte 0      IsSupported's answer: 1 below 0xC0, else byte - 0xC0
//   byte 1, 2   GetPicture's answer at offset 0 and at offset 128 (same coding)
//   byte 3      flags: 1 no header block, 2 no bits block, 4 GetPictureInfo sets a
//               text block, 8 GetPictureInfo fails, 16 header block shorter by delta,
//               32 bits block shorter by delta, 64 calls the progress callback,
//               128 a failing GetPictureInfo leaves hTextInfo naming a block it has
//               freed (the host must neither read nor free it)
//   bytes 4..5  header delta, 6..7 bits delta (little-endian; added when not shorter)
//   bytes 8..   a BMP file: bytes 14 to its pixel offset are the header block (the
//               BITMAPINFO), the bytes after the pixel offset the bits block.
// Blocks are never larger than 4 MiB.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/local_memory.h"
#include "plugins/spi_interface.h"

#define SPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t kControl = 8;
constexpr std::size_t kMaxBlock = std::size_t{4} << 20;
constexpr LONG_PTR kBmpFileHeader = 14;


bool ReadAll(const char* path, std::vector<unsigned char>* data) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  std::fclose(f);
  return data->size() >= kControl;
}

unsigned Word(const unsigned char* p) { return p[0] | (p[1] << 8); }

// A block of `size` bytes holding what `data` has of [begin, begin + size), zero after.
HLOCAL MakeBlock(const std::vector<unsigned char>& data, std::size_t begin, std::size_t size) {
  HLOCAL block = platform::LocalAlloc(LHND, size);
  if (!block) return nullptr;
  auto* out = static_cast<unsigned char*>(platform::LocalLock(block));
  if (begin < data.size()) std::memcpy(out, data.data() + begin, std::min(size, data.size() - begin));
  platform::LocalUnlock(block);
  return block;
}

std::size_t Adjust(std::size_t size, unsigned delta, bool shorter) {
  if (shorter) return delta > size ? 0 : size - delta;
  return std::min(size + delta, kMaxBlock);
}

}  // namespace

SPI_EXPORT int WINAPI GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  const char* text = infoNo == 0 ? "00IN" : infoNo == 1 ? "fuzzing plug-in" : nullptr;
  if (!text || !buffer || bufferSize <= 0) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "%s", text);
  return static_cast<int>(std::strlen(buffer));
}

SPI_EXPORT int WINAPI IsSupported(const char*, void* header) {
  const auto byte = *static_cast<const unsigned char*>(header);
  return byte < 0xC0 ? 1 : byte - 0xC0;
}

SPI_EXPORT int WINAPI GetPictureInfo(const char* fileName, LONG_PTR, unsigned int, SpiPictureInfo* info) {
  std::vector<unsigned char> data;
  if (!ReadAll(fileName, &data)) return 2;
  const unsigned flags = data[3];
  const bool fails = flags & 8;
  if ((flags & 4) && (!fails || (flags & 128))) {
    static const char kText[] = "comment";
    info->hTextInfo = MakeBlock(std::vector<unsigned char>(kText, kText + sizeof kText), 0, sizeof kText);
    if (fails) platform::LocalFree(info->hTextInfo);
  }
  return fails ? 2 : 0;
}

SPI_EXPORT int WINAPI GetPicture(const char* fileName, LONG_PTR offset, unsigned int, HLOCAL* bitmapInfo,
                                 HLOCAL* bits, SpiProgressCallback progress, LONG_PTR userData) {
  std::vector<unsigned char> data;
  if (!ReadAll(fileName, &data)) return 6;
  const unsigned flags = data[3];
  if ((flags & 64) && progress(0, 1, userData)) return 1;
  // The BMP file's pixel offset says where the header block ends; without a usable
  // one the whole rest is the header block.
  const std::size_t bmp = kControl;
  std::size_t pixels = data.size();
  if (data.size() >= bmp + kBmpFileHeader) {
    const std::size_t off = data[bmp + 10] | (data[bmp + 11] << 8) | (data[bmp + 12] << 16) |
                            (std::size_t{data[bmp + 13]} << 24);
    if (off >= kBmpFileHeader && off <= data.size() - bmp) pixels = bmp + off;
  }
  const std::size_t infoBegin = std::min(bmp + kBmpFileHeader, data.size());
  const std::size_t infoSize = Adjust(pixels - infoBegin, Word(&data[4]), flags & 16);
  const std::size_t bitsSize = Adjust(std::min(data.size() - pixels, kMaxBlock), Word(&data[6]), flags & 32);
  *bitmapInfo = (flags & 1) ? nullptr : MakeBlock(data, infoBegin, infoSize);
  *bits = (flags & 2) ? nullptr : MakeBlock(data, pixels, bitsSize);
  const unsigned char answer = offset == 0 ? data[1] : data[2];
  return answer < 0xC0 ? 0 : answer - 0xC0;
}
