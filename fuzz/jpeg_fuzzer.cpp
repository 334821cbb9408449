// JPEG files through ReadJpeg, as the document reads them; files of odd length are
// read turned by their Exif orientation, so that its parser sees every input too.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "image/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = WriteFuzzFile(data, size, "jpeg");
  CDibImage dib;
  int width = -1, height = -1;
  if (ReadJpegOriented(path.c_str(), dib, width, height, size % 2 == 1)) {
    if (width != dib.GetWidth() || height != dib.GetHeight() || dib.GetBitCount() != 24) std::abort();
    TouchPicture(dib);
  } else if (width != -1 || height != -1 || dib.m_hBitmap) {
    std::abort();  // a refused file changes nothing
  }
  return 0;
}
