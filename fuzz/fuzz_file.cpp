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
  // A small file may describe a large picture whose rows it does not hold: touch the
  // ends of every row rather than every byte.
  const std::size_t bytes = static_cast<std::size_t>(dib.m_nStride) * dib.GetHeight();
  volatile unsigned sum = 0;
  for (int y = 0; y < dib.GetHeight(); ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    if (row < dib.m_pBits || row + dib.m_nStride > dib.m_pBits + bytes) std::abort();
    sum = sum + row[0] + row[dib.m_nStride - 1];
  }
}
