// BMP files through ReadBmpInto, as the viewer reads them: into a spare buffer that
// holds a picture already, whose memory the read reuses.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "image/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = WriteFuzzFile(data, size, "bmp");
  CDibImage spare;
  if (!spare.CreateReusing(2, 3, 24)) std::abort();
  int width = -1, height = -1;
  if (ReadBmpInto(path.c_str(), spare, width, height, nullptr)) {
    if (width != spare.GetWidth() || height != spare.GetHeight() || width <= 0 || height <= 0 ||
        spare.m_nStride != spare.GetStride()) {
      std::abort();
    }
    TouchPicture(spare);
    // A second read into the buffer that holds the picture (the same geometry) replaces it.
    if (!ReadBmpInto(path.c_str(), spare, width, height, nullptr)) std::abort();
    TouchPicture(spare);
  } else if (width != -1 || height != -1) {
    std::abort();  // a refused file gives no size
  }
  return 0;
}
