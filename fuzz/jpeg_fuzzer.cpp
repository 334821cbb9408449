// JPEG files through ReadJpegOrientedInto, as the viewer reads them: into a spare buffer
// that holds a picture already, whose memory the read reuses. Files of odd length are
// read turned by their Exif orientation, so that its parser sees every input too.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "image/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = WriteFuzzFile(data, size, "jpeg");
  CDibImage spare;
  if (!spare.CreateReusing(2, 3, 24)) std::abort();
  int width = -1, height = -1;
  if (ReadJpegOrientedInto(path.c_str(), spare, width, height, nullptr, size % 2 == 1)) {
    if (width != spare.GetWidth() || height != spare.GetHeight() || spare.GetBitCount() != 24) std::abort();
    TouchPicture(spare);
  } else if (width != -1 || height != -1) {
    std::abort();  // a refused file gives no size
  }
  return 0;
}
