// The view settings' costs on a 24-megapixel photo, each beside its baseline in the
// same run:
//   scaling it down to a screen (area average, one and two threads) against a plain
//   copy of its 72 MB (memcpy: the least any pass that reads it all can cost);
//   decoding it turned by its Exif orientation against decoding it upright, and the
//   turn of a decoded picture alone against the same decode.
// The ratios are what count: scale / copy, (turned decode - decode) / decode and
// turn / decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/photos.h"
#include "image/jpeg_reader.h"
#include "image/orientation.h"
#include "image/scale.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string g_upright;
std::string g_turned;  // the same photo, tagged orientation 6

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

// APP1 Exif with one Orientation entry, little-endian.
std::vector<std::uint8_t> WithOrientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
  const std::uint8_t block[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                1,   0,   0,   0,   static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t length = sizeof block + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), block, block + sizeof block);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void MakeFiles() {
  if (!g_upright.empty()) return;
  const auto dir = std::filesystem::temp_directory_path();
  g_upright = (dir / "milaro_view_bench.jpg").string();
  g_turned = (dir / "milaro_view_bench_6.jpg").string();
  bench_photos::WriteJpeg(g_upright, bench_photos::MakePhoto(kWidth, kHeight, 0), kWidth, kHeight, 90);
  const std::vector<std::uint8_t> tagged = WithOrientation(ReadFile(g_upright), 6);
  std::FILE* f = std::fopen(g_turned.c_str(), "wb");
  if (f) {
    std::fwrite(tagged.data(), 1, tagged.size(), f);
    std::fclose(f);
  }
}

CDibImage& Decoded() {
  static CDibImage picture;
  if (!picture.m_hBitmap) {
    MakeFiles();
    int w = 0, h = 0;
    ReadJpegInto(g_upright.c_str(), picture, w, h, nullptr);
  }
  return picture;
}

void CopyPicture(benchmark::State& state) {
  CDibImage& picture = Decoded();
  const std::size_t bytes = static_cast<std::size_t>(picture.m_nStride) * kHeight;
  std::vector<std::uint8_t> copy(bytes, 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), picture.m_pBits, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(CopyPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// To a 1900 x 1000 screen's box: 1500 x 1000.
void ScalePicture(benchmark::State& state) {
  CDibImage& picture = Decoded();
  CDibImage scaled;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ScaleAreaAverage(picture, scaled, 1500, 1000, threads);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture.m_nStride * kHeight);
}
BENCHMARK(ScalePicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeUpright(benchmark::State& state) {
  MakeFiles();
  CDibImage target;
  int w = 0, h = 0;
  for (auto _ : state) ReadJpegOrientedInto(g_upright.c_str(), target, w, h, nullptr, true);
}
BENCHMARK(DecodeUpright)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeTurned(benchmark::State& state) {
  MakeFiles();
  CDibImage target;
  int w = 0, h = 0;
  for (auto _ : state) ReadJpegOrientedInto(g_turned.c_str(), target, w, h, nullptr, true);
  if (w != kHeight) state.SkipWithError("the picture was not turned");
}
BENCHMARK(DecodeTurned)->Unit(benchmark::kMillisecond)->UseRealTime();

void TurnDecoded(benchmark::State& state) {
  CDibImage& picture = Decoded();
  CDibImage turned;
  const int orientation = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TurnPicture(picture, turned, orientation);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(TurnDecoded)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
