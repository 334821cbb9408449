// The HEIF and JPEG XL plug-ins on camera-size pictures made by Debian's encoders at
// start: a 12-megapixel HEIC (4032 x 3024, as a phone saves it; heif-enc), the same
// picture as AVIF (avifenc) and a 24-megapixel JPEG XL (6000 x 4000; cjxl, lossy).
// Each is read through the plug-in list and the document's read (ReadPictureByPluginsInto)
// and by the plug-in's GetPicture alone, against the library alone decoding the same
// file into interleaved RGB (libheif with as many threads as the plug-in gives it;
// libjxl with its thread pool of one thread a core), in the same run. The overhead is
// ThroughHost / Library of each format.
//
// Cold: every decode gets fresh memory; warm: freed memory stays in the heap.
#include <benchmark/benchmark.h>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/spi/plugin_reads.h"
#include "plugins/plugin_picture.h"

namespace {

struct Format {
  std::string name;
  std::string file;
  std::string spiDir;
  int width;
  int height;
};
std::vector<Format> g_formats;

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture like a photograph: smooth gradients under a little noise, as a PPM.
void WritePicture(const std::string& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  std::uint32_t seed = 1;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = row.data();
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525 + 1013904223;
      const int noise = static_cast<int>(seed >> 29);
      *p++ = static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
      *p++ = static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF);
      *p++ = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 64 + noise) & 0xFF);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool DecodeHeifLibrary(const Format& format, std::uint8_t* pixels) {
  const std::vector<std::uint8_t> data = ReadFile(format.file);
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  bool ok = heif_context_read_from_memory_without_copy(context, data.data(), data.size(), nullptr).code == heif_error_Ok &&
            heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
  if (ok) {
    heif_context_set_max_decoding_threads(context, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    ok = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
         heif_error_Ok;
  }
  if (ok) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    ok = plane && heif_image_get_width(image, heif_channel_interleaved) == format.width;
    // The samples handed over, as an application takes them.
    for (int y = 0; ok && y < format.height; ++y)
      std::copy_n(plane + static_cast<std::size_t>(stride) * y, format.width * 3,
                  pixels + static_cast<std::size_t>(format.width) * 3 * y);
  }
  if (image) heif_image_release(image);
  if (handle) heif_image_handle_release(handle);
  heif_context_free(context);
  return ok;
}

bool DecodeJxlLibrary(const Format& format, std::uint8_t* pixels) {
  const std::vector<std::uint8_t> data = ReadFile(format.file);
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  void* runner = JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
  const JxlPixelFormat pixelFormat = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool ok = JxlDecoderSetParallelRunner(decoder, JxlThreadParallelRunner, runner) == JXL_DEC_SUCCESS &&
            JxlDecoderSubscribeEvents(decoder, JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS &&
            JxlDecoderSetInput(decoder, data.data(), data.size()) == JXL_DEC_SUCCESS;
  JxlDecoderCloseInput(decoder);
  bool done = false;
  while (ok && !done) {
    switch (JxlDecoderProcessInput(decoder)) {
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        ok = JxlDecoderSetImageOutBuffer(decoder, &pixelFormat, pixels,
                                         static_cast<std::size_t>(format.width) * format.height * 3) == JXL_DEC_SUCCESS;
        break;
      case JXL_DEC_FULL_IMAGE:
        done = true;
        break;
      default:
        ok = false;
    }
  }
  JxlThreadParallelRunnerDestroy(runner);
  JxlDecoderDestroy(decoder);
  return ok;
}

void Library(benchmark::State& state, const Format* format) {
  if (state.range(0)) plugin_bench::KeepMemory();
  const bool jxl = format->name == "Jxl";
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
        static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(format->width) * format->height * 3)),
        &std::free);
    if (!(jxl ? DecodeJxlLibrary : DecodeHeifLibrary)(*format, pixels.get())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.get()[0]);
  }
}

void Register(const std::string& name, void (*function)(benchmark::State&, const Format*), const Format* format,
              int warm) {
  benchmark::RegisterBenchmark(name.c_str(), function, format)
      ->ArgName("warm")
      ->Arg(warm)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder = std::filesystem::temp_directory_path() / "milaro-codec-bench";
  std::filesystem::create_directories(folder);
  const std::string f = folder.string();
  WritePicture(f + "/12mp.ppm", 4032, 3024);
  WritePicture(f + "/24mp.ppm", 6000, 4000);
  // Debian's encoders with their usual settings for photographs.
  const bool made = Run("convert " + f + "/12mp.ppm " + f + "/12mp.png") &&
                    Run("heif-enc -q 90 -o " + f + "/12mp.heic " + f + "/12mp.png") &&
                    Run("avifenc -s 6 -y 420 " + f + "/12mp.png " + f + "/12mp.avif") &&
                    Run("cjxl -d 1 " + f + "/24mp.ppm " + f + "/24mp.jxl");
  if (!made) {
    std::fprintf(stderr, "codec_bench: heif-enc, avifenc, cjxl or convert failed\n");
    return 1;
  }
  const struct {
    const char* name;
    const char* plugin;
    const char* file;
    int width, height;
  } formats[] = {{"Heic", MILARO_BENCH_HEIF_SPI, "12mp.heic", 4032, 3024},
                 {"Avif", MILARO_BENCH_HEIF_SPI, "12mp.avif", 4032, 3024},
                 {"Jxl", MILARO_BENCH_JXL_SPI, "24mp.jxl", 6000, 4000}};
  for (const auto& format : formats) {
    const std::filesystem::path dir = folder / format.name;
    std::filesystem::create_directories(dir);
    const std::filesystem::path built(format.plugin);
    std::filesystem::copy_file(built, dir / built.filename(), std::filesystem::copy_options::overwrite_existing);
    g_formats.push_back({format.name, f + "/" + format.file, dir.string(), format.width, format.height});
  }
  for (int warm : {0, 1}) {
    for (const Format& format : g_formats) {
      Register(format.name + "Library", Library, &format, warm);
      Register(format.name + "Plugin", plugin_bench::PluginAlone<Format>, &format, warm);
      Register(format.name + "ThroughHost", plugin_bench::ThroughHost<Format>, &format, warm);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
