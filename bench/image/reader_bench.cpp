// The JPEG and PNG readers against libjpeg-turbo and libpng alone, decoding the
// same 24-megapixel files with the same calls into a plain buffer.
//
// Cold: every decode gets fresh pixel memory (the readers always do: each read
// makes a new section), so first touches of its pages are part of the time.
// Warm: memory comes back from the heap already mapped; the readers' sections and
// the plain buffers are then both cleared by calloc, without page faults.
// The readers' overhead is reader / library in each pair.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "image/jpeg_reader.h"
#include "image/png_reader.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr std::size_t kStride = static_cast<std::size_t>(DibStride(kWidth, 24));

std::string g_jpegPath;
std::string g_pngPath;

// A photo-like picture: smooth gradients with a little texture.
std::vector<std::uint8_t> MakePicture() {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  std::uint32_t seed = 1;
  std::uint8_t* p = rgb.data();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525 + 1013904223;
      const int noise = static_cast<int>(seed >> 29);
      *p++ = static_cast<std::uint8_t>((x * 255 / kWidth + noise) & 0xFF);
      *p++ = static_cast<std::uint8_t>((y * 255 / kHeight + noise) & 0xFF);
      *p++ = static_cast<std::uint8_t>(((x + y) * 127 / (kWidth + kHeight) + 64 + noise) & 0xFF);
    }
  }
  return rgb;
}

void WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[cinfo.next_scanline * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

void WritePng(const std::string& path, const std::vector<std::uint8_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgb[static_cast<std::size_t>(y) * kWidth * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// libjpeg-turbo alone: the reader's calls, default output (red, green, blue), rows
// into `pixels` bottom-up as in a DIB.
void DecodeJpegPlain(std::uint8_t* pixels) {
  std::FILE* file = std::fopen(g_jpegPath.c_str(), "rb");
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  for (JDIMENSION y = 0; y < cinfo.output_height; ++y) {
    JSAMPROW row = pixels + (cinfo.output_height - 1 - y) * kStride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
}

// libpng alone: the reader's calls without transformations, rows into `pixels`.
void DecodePngPlain(std::uint8_t* pixels) {
  std::FILE* file = std::fopen(g_pngPath.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  png_read_update_info(png, info);
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + (height - 1 - y) * kStride, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

// Warm runs keep freed memory in the heap instead of returning it to the system.
void KeepMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

template <void (*Decode)(std::uint8_t*)>
void Library(benchmark::State& state) {
  if (state.range(0)) KeepMemory();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
        static_cast<std::uint8_t*>(std::calloc(kStride * kHeight, 1)), &std::free);
    Decode(pixels.get());
    benchmark::DoNotOptimize(pixels.get()[0]);
  }
}

template <BOOL (*Read)(const char*, CDibImage&, int&, int&)>
void Reader(benchmark::State& state, const std::string* path) {
  if (state.range(0)) KeepMemory();
  CDibImage document;
  int width = 0, height = 0;
  for (auto _ : state) {
    if (!Read(path->c_str(), document, width, height)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(document.m_pBits[0]);
  }
}

void JpegLibrary(benchmark::State& state) { Library<DecodeJpegPlain>(state); }
void JpegReader(benchmark::State& state) { Reader<ReadJpeg>(state, &g_jpegPath); }
void PngLibrary(benchmark::State& state) { Library<DecodePngPlain>(state); }
void PngReader(benchmark::State& state) { Reader<ReadPng>(state, &g_pngPath); }

// Each pair in turn, cold (0) before warm (1): warm runs change the allocator for
// the rest of the process.
void Register(const char* name, void (*function)(benchmark::State&), int warm) {
  benchmark::RegisterBenchmark(name, function)
      ->ArgName("warm")
      ->Arg(warm)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

void RegisterAll() {
  for (int warm : {0, 1}) {
    Register("JpegLibrary", JpegLibrary, warm);
    Register("JpegReader", JpegReader, warm);
    Register("PngLibrary", PngLibrary, warm);
    Register("PngReader", PngReader, warm);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder = std::filesystem::temp_directory_path() / "milaro-reader-bench";
  std::filesystem::create_directories(folder);
  g_jpegPath = (folder / "24mp.jpg").string();
  g_pngPath = (folder / "24mp.png").string();
  {
    const std::vector<std::uint8_t> picture = MakePicture();
    WriteJpeg(g_jpegPath, picture);
    WritePng(g_pngPath, picture);
  }
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
