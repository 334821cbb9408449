// BMP files through CDibImage::ReadBmp, as the document reads them.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "image/dib_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = WriteFuzzFile(data, size, "bmp");
  CDibImage dib;
  if (dib.ReadBmp(path.c_str())) {
    if (dib.GetWidth() <= 0 || dib.GetHeight() <= 0 || dib.m_nStride != dib.GetStride()) std::abort();
    TouchPicture(dib);
    // A second read into a buffer that holds a picture must replace it cleanly.
    dib.ReadBmp(path.c_str());
    TouchPicture(dib);
  }
  return 0;
}
