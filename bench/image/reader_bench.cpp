// The JPEG and PNG readers against libjpeg-turbo and libpng alone, decoding the
// same 24-megapixel files with the same calls into a plain buffer.
//
// The readers run as the viewer runs them (ReadJpegInto, ReadPngInto). Cold: every
// decode gets fresh pixel memory (a new buffer for the reader, a new block for the
// library), so first touches of its pages are part of the time. Warm: every decode
// goes into the same memory (the viewer's spare holding a picture of this size, one
// block for the library). The readers' overhead is reader / library in each pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/photos.h"
#include "bench/support/plain_decode.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr std::size_t kBytes = static_cast<std::size_t>(DibStride(kWidth, 24)) * kHeight;

std::string g_jpegPath;
std::string g_pngPath;

template <void (*Decode)(const std::string&, std::uint8_t*)>
void Library(benchmark::State& state, const std::string* path) {
  std::vector<std::uint8_t> kept(state.range(0) ? kBytes : 0);
  for (auto _ : state) {
    if (state.range(0)) {
      Decode(*path, kept.data());
      benchmark::DoNotOptimize(kept[0]);
      continue;
    }
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(static_cast<std::uint8_t*>(std::calloc(kBytes, 1)),
                                                                &std::free);
    Decode(*path, pixels.get());
    benchmark::DoNotOptimize(pixels.get()[0]);
  }
}

template <BOOL (*ReadInto)(const char*, CDibImage&, int&, int&, const std::atomic<bool>*)>
void Reader(benchmark::State& state, const std::string* path) {
  CDibImage spare;
  int width = 0, height = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      if (!ReadInto(path->c_str(), spare, width, height, nullptr)) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(spare.m_pBits[0]);
      continue;
    }
    CDibImage fresh;
    if (!ReadInto(path->c_str(), fresh, width, height, nullptr)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(fresh.m_pBits[0]);
  }
}

void JpegLibrary(benchmark::State& state) { Library<bench_decode::DecodeJpegPlain>(state, &g_jpegPath); }
void JpegReader(benchmark::State& state) { Reader<ReadJpegInto>(state, &g_jpegPath); }
void PngLibrary(benchmark::State& state) { Library<bench_decode::DecodePngPlain>(state, &g_pngPath); }
void PngReader(benchmark::State& state) { Reader<ReadPngInto>(state, &g_pngPath); }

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
    const std::vector<std::uint8_t> picture = bench_photos::MakePhoto(kWidth, kHeight, 0);
    if (!bench_photos::WriteJpeg(g_jpegPath, picture, kWidth, kHeight, 90) ||
        !bench_photos::WritePng(g_pngPath, picture, kWidth, kHeight)) {
      return 1;
    }
  }
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
