#include "fuzz/fuzz_file.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "image/dib_image.h"

const std::string& WriteFuzzFile(const std::uint8_t* data, std::size_t size, const char* extension) {
  static std::string path;
  const char* dir = std::getenv("TMPDIR");
  path = std::string(dir ? dir : "/tmp") + "/milaro-fuzz-" + std::to_string(getpid()) + "." + extension;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

void TouchPicture(CDibImage& dib) {
  if (!dib.m_hBitmap) return;
  const std::size_t bytes = static_cast<std::size_t>(dib.m_nStride) * dib.GetHeight();
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) sum = sum + dib.m_pBits[i];
  // Every row start must lie inside the store.
  for (int y = 0; y < dib.GetHeight(); ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    if (row < dib.m_pBits || row + dib.m_nStride > dib.m_pBits + bytes) std::abort();
  }
}
