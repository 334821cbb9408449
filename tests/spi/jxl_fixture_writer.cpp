// Writes the JPEG XL files of the plug-in's tests that cjxl cannot make, with libjxl's
// encoder:
//   jxl_fixture_writer large-frame FILE   an 8 x 8 picture whose one frame is a layer of
//                                         2048 x 2048 pixels (a flat colour)
//   jxl_fixture_writer black FILE         a 16 x 8 lossless picture whose colour samples
//                                         come with a black extra channel (CMYK): colour
//                                         sample c of pixel (x, y) is CmykColour(x, y, c),
//                                         black CmykBlack(x, y), as the test computes them
// The files are kept in tests/spi/data; this program made them.
#include <jxl/encode.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/spi/jxl_fixture_pattern.h"

namespace {

// Drains the encoder into a growing buffer and writes the file only once the whole stream is
// there. Both callers close the encoder's input first; without that the encoder could not finish
// the stream and report success.
bool Write(JxlEncoder* encoder, const char* file) {
  std::vector<std::uint8_t> out(1 << 16);
  std::uint8_t* next = out.data();
  std::size_t left = out.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(encoder, &next, &left)) == JXL_ENC_NEED_MORE_OUTPUT) {
    // Resizing may move the buffer, which would leave next dangling, so the offset is kept and
    // both next and left are rebuilt from it. With 65536 bytes used the buffer becomes 131072 and
    // left 65536.
    const std::size_t used = next - out.data();
    out.resize(out.size() * 2);
    next = out.data() + used;
    left = out.size() - used;
  }
  if (status != JXL_ENC_SUCCESS) return false;
  FILE* f = std::fopen(file, "wb");
  if (!f) return false;
  const std::size_t size = next - out.data();
  const bool ok = std::fwrite(out.data(), 1, size, f) == size;
  // fclose comes first in the condition so that the file is closed after a short write too, and so
  // that an error in flushing the last bytes counts as failure.
  return std::fclose(f) == 0 && ok;
}

bool LargeFrame(JxlEncoder* encoder, const char* file) {
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = 8;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding needs the samples kept in their original colour space; otherwise the encoder
  // may convert them to its own.
  info.uses_original_profile = JXL_TRUE;
  if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  if (JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS) return false;
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  JxlFrameHeader header;
  JxlEncoderInitFrameHeader(&header);
  // The crop gives the frame a size of its own. Without it the frame would take the picture's 8 x
  // 8 size, and the pixel buffer below would not fit it.
  header.layer_info.have_crop = JXL_TRUE;
  header.layer_info.xsize = header.layer_info.ysize = 2048;
  if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS ||
      JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS ||
      JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1) != JXL_ENC_SUCCESS)
    return false;
  // 2048 x 2048 x 3 = 12582912 bytes, the layer's size and not the picture's, tightly packed as
  // the format's alignment of 0 says.
  const std::vector<std::uint8_t> pixels(std::size_t{2048} * 2048 * 3, 0x80);
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS) return false;
  JxlEncoderCloseInput(encoder);
  return Write(encoder, file);
}

bool Black(JxlEncoder* encoder, const char* file) {
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = jxl_fixture::kCmykWidth;
  info.ysize = jxl_fixture::kCmykHeight;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // The channel has to be counted in the basic info before its index 0 can be described below.
  info.num_extra_channels = 1;
  info.uses_original_profile = JXL_TRUE;
  if (JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) return false;
  JxlExtraChannelInfo black;
  // Fills in the defaults for a black channel; the depth is then set to match the 8-bit samples in
  // k.
  JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_BLACK, &black);
  black.bits_per_sample = 8;
  if (JxlEncoderSetExtraChannelInfo(encoder, 0, &black) != JXL_ENC_SUCCESS) return false;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  if (JxlEncoderSetColorEncoding(encoder, &srgb) != JXL_ENC_SUCCESS) return false;
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
  // Colour samples are interleaved, three to a pixel, while black goes in a plane of its own: 384
  // and 128 bytes for 16 x 8.
  std::vector<std::uint8_t> colour, k;
  for (int y = 0; y < jxl_fixture::kCmykHeight; ++y)
    for (int x = 0; x < jxl_fixture::kCmykWidth; ++x) {
      for (int c = 0; c < 3; ++c) colour.push_back(jxl_fixture::CmykColour(x, y, c));
      k.push_back(jxl_fixture::CmykBlack(x, y));
    }
  const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const JxlPixelFormat one = {1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // The order matters: the colour frame is added first, then the buffer of its extra channel 0,
  // and the input is closed only when the frame has both.
  if (JxlEncoderAddImageFrame(settings, &format, colour.data(), colour.size()) != JXL_ENC_SUCCESS ||
      JxlEncoderSetExtraChannelBuffer(settings, &one, k.data(), k.size(), 0) != JXL_ENC_SUCCESS)
    return false;
  JxlEncoderCloseInput(encoder);
  return Write(encoder, file);
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage. An unknown mode is not caught here: it makes ok false below and
  // ends with code 1, like a failed encoding.
  if (argc != 3) {
    std::fprintf(stderr, "usage: jxl_fixture_writer large-frame|black FILE\n");
    return 2;
  }
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  const bool ok = std::strcmp(argv[1], "large-frame") == 0 ? LargeFrame(encoder, argv[2])
                  : std::strcmp(argv[1], "black") == 0     ? Black(encoder, argv[2])
                                                           : false;
  JxlEncoderDestroy(encoder);
  if (!ok) std::fprintf(stderr, "jxl_fixture_writer: %s failed\n", argv[1]);
  return ok ? 0 : 1;
}
