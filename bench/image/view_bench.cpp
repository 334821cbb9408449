// The view settings' costs on a 24-megapixel photo, each beside its baseline in the
// same run:
//   scaling it down to a screen (area average, one and two threads) against a plain
//   copy of its 72 MB (memcpy: the least any pass that reads it all can cost) and a
//   plain read of it (a sum of its bytes, one and two threads: the memory's read
//   bandwidth, the floor of a pass that reads it all and writes little);
//   scaling an effect's frame against the frame itself, at the photo's size;
//   decoding it turned by its Exif orientation against decoding it upright, and the
//   turn of a decoded picture alone against the same decode.
// The ratios are what count: scale / copy, (turned decode - decode) / decode and
// turn / decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <emmintrin.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/photos.h"
#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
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

// The sum of the bytes [begin, end), 16 at a time.
std::uint64_t SumBytes(const std::uint8_t* begin, const std::uint8_t* end) {
  __m128i sum = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; begin + 16 <= end; begin += 16)
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin)), zero));
  std::uint64_t total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(sum, 8)));
  for (; begin < end; ++begin) total += *begin;
  return total;
}

// Reads the picture's 72 MB once, split between `threads` threads as the scale-down is.
void ReadPicture(benchmark::State& state) {
  CDibImage& picture = Decoded();
  const std::size_t bytes = static_cast<std::size_t>(picture.m_nStride) * kHeight;
  const std::uint8_t* bits = static_cast<const std::uint8_t*>(picture.m_pBits);
  const bool two = state.range(0) == 2;
  for (auto _ : state) {
    std::uint64_t other = 0;
    std::thread second;
    if (two) second = std::thread([&] { other = SumBytes(bits + bytes / 2, bits + bytes); });
    std::uint64_t sum = SumBytes(bits, bits + (two ? bytes / 2 : bytes));
    if (two) second.join();
    benchmark::DoNotOptimize(sum + other);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(ReadPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// To a 1900 x 1000 screen's box (1500 x 1000, a whole ratio), and to the box a 1920 x 1080
// work area leaves inside a frame (1410 x 940, not a whole ratio).
void ScalePicture(benchmark::State& state) {
  CDibImage& picture = Decoded();
  CDibImage scaled;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ScaleAreaAverage(picture, scaled, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), threads);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture.m_nStride * kHeight);
}
BENCHMARK(ScalePicture)->Args({1, 1500, 1000})->Args({2, 1500, 1000})->Args({1, 1410, 940})->Args({2, 1410, 940})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Processor time of this process, in seconds (both threads of a scale-down).
double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A running effect's frame on the photo, and the scale-down of that frame to the
// screen that the view makes of each frame: counters frame_ms, scale_ms and
// scale_share (scale_ms / frame_ms) in the process's processor time (less disturbed
// by a busy machine than the clock), and frame_wall_ms, scale_wall_ms by the clock.
template <class Effect>
void EffectFrameScaled(benchmark::State& state) {
  CDibImage& photo = Decoded();
  CDibImage picture;
  picture.Create(kWidth, kHeight, 24);
  if (!picture.CreateSection(nullptr)) {
    state.SkipWithError("no memory for the picture");
    return;
  }
  std::memcpy(picture.m_pBits, photo.m_pBits, static_cast<std::size_t>(photo.m_nStride) * kHeight);
  CDibImage scaled;
  auto effect = std::make_unique<Effect>(nullptr, &picture);
  effect->Step();  // set-up done
  double frameSeconds = 0, scaleSeconds = 0, frameWall = 0, scaleWall = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    double start = ProcessSeconds();
    Clock::time_point wall = Clock::now();
    benchmark::DoNotOptimize(effect->Step());
    frameSeconds += ProcessSeconds() - start;
    frameWall += std::chrono::duration<double>(Clock::now() - wall).count();
    start = ProcessSeconds();
    wall = Clock::now();
    ScaleAreaAverage(picture, scaled, 1500, 1000);
    scaleSeconds += ProcessSeconds() - start;
    const double scale = std::chrono::duration<double>(Clock::now() - wall).count();
    scaleWall += scale;
    state.SetIterationTime(scale);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = frameSeconds * 1000 / n;
  state.counters["scale_ms"] = scaleSeconds * 1000 / n;
  state.counters["scale_share"] = scaleSeconds / frameSeconds;
  state.counters["frame_wall_ms"] = frameWall * 1000 / n;
  state.counters["scale_wall_ms"] = scaleWall * 1000 / n;
}
BENCHMARK(EffectFrameScaled<CFireEffect>)->Name("EffectFrameScaled/Fire")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(EffectFrameScaled<CRippleEffect>)->Name("EffectFrameScaled/Ripple")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(EffectFrameScaled<CTunnelEffect>)->Name("EffectFrameScaled/Tunnel")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(EffectFrameScaled<CLifeGameEffect>)->Name("EffectFrameScaled/LifeGame")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
