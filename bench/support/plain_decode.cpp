#include "bench/support/plain_decode.h"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include "platform/types.h"

namespace bench_decode {

void DecodeJpegPlain(const std::string& path, std::uint8_t* pixels) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const auto stride = static_cast<std::size_t>(DibStride(cinfo.output_width, 24));
  for (JDIMENSION y = 0; y < cinfo.output_height; ++y) {
    JSAMPROW row = pixels + (cinfo.output_height - 1 - y) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
}

void DecodePngPlain(const std::string& path, std::uint8_t* pixels) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const auto stride = static_cast<std::size_t>(DibStride(png_get_image_width(png, info), 24));
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + (height - 1 - y) * stride, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

}  // namespace bench_decode
