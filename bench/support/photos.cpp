#include "bench/support/photos.h"

#include <cmath>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace bench_photos {

Rgb PatchColour(int index) {
  static const Rgb kColours[] = {{230, 40, 40},  {40, 200, 60},  {40, 60, 230}, {230, 220, 40},
                                 {40, 220, 220}, {220, 40, 220}, {250, 140, 0}, {120, 0, 200}};
  return kColours[static_cast<unsigned>(index) % (sizeof kColours / sizeof kColours[0])];
}

std::vector<std::uint8_t> MakePhoto(int width, int height, int index) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(index + 1);
  const Rgb patch = PatchColour(index);
  // A few soft blobs of light, placed by the index, over a gradient; texture of a few
  // frequencies; grain of a few levels per pixel.
  const double cx = width * (0.3 + 0.1 * (index % 4)), cy = height * (0.4 + 0.05 * (index % 3));
  std::uint8_t* p = rgb.data();
  for (int y = 0; y < height; ++y) {
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
      if (x < kPatchWidth && y < kPatchHeight) {
        *p++ = patch.r;
        *p++ = patch.g;
        *p++ = patch.b;
        continue;
      }
      const double fx = static_cast<double>(x) / width;
      const double dx = x - cx, dy = y - cy;
      const double light = 120.0 * std::exp(-(dx * dx + dy * dy) / (0.08 * width * width));
      const double texture = 18.0 * std::sin(x * 0.031 + std::sin(y * 0.017) * 3.0) *
                             std::cos(y * 0.023 + std::sin(x * 0.011) * 2.0);
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 29) - 4;
      const double base = 40.0 + light + texture + grain;
      auto clamp = [](double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      *p++ = clamp(base + 60.0 * fx);
      *p++ = clamp(base + 40.0 * fy + (grain >> 1));
      *p++ = clamp(base + 50.0 * (1.0 - fx) - (grain >> 1));
    }
  }
  return rgb;
}

bool WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height,
               int quality) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

bool WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // A camera-like PNG: the default filters, a fast zlib level (the size is what a
  // photo gives; the time to write it is not what is measured).
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y) * width * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace bench_photos
