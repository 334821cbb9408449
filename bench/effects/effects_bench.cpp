// The effects against their straightforward versions (tests/effects/oracle.*), measured
// in the same run, interleaved frame by frame, in the thread's processor time (so that
// other programs on a busy machine count less):
//
//   Frame/<effect>/w/h   one frame of a running effect; counters effect_ms, oracle_ms
//                        and x (oracle_ms / effect_ms)
//   Start/<effect>/w/h   from nothing to the first frame in the buffer: making the
//                        effect, its set-up and its first frame, against the
//                        straightforward version's copy and first frame; counters
//                        start_ms, oracle_ms, x, and mem (the effect's own peak memory
//                        in pictures: bytes / (width x height x 3))
//   Start/Copy/w/h       the floor of any effect that keeps a copy of the picture:
//                        new memory for it, and the copy (on a virtual machine, most
//                        of it is the system giving the new memory its pages)
//
//   build/bench/bench/effects/effects_bench [--benchmark_filter=Frame/Ripple]
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"

// Live and peak bytes allocated through operator new, for the memory counter.
static std::atomic<std::int64_t> g_live{0};
static std::atomic<std::int64_t> g_peak{0};

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const std::int64_t live = g_live += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using effects_test::Fill;
// Processor time of this thread, in seconds.
double Now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double Seconds(double from) { return Now() - from; }

template <typename Oracle>
std::unique_ptr<Oracle> MakeOracle(CDibImage* image) {
  return std::make_unique<Oracle>(image);
}
template <>
std::unique_ptr<oracle::Fire> MakeOracle<oracle::Fire>(CDibImage* image) {
  return std::make_unique<oracle::Fire>(image, 1);
}

template <typename Effect>
std::unique_ptr<Effect> MakeEffect(CDibImage* image) {
  auto effect = std::make_unique<Effect>(nullptr, image);
  effect->m_nSeed = 1;
  return effect;
}

template <typename Effect, typename Oracle>
void BM_Frame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  CDibImage image, expected;
  effects_test::MakePicture(image, w, h, Fill::kNoise);
  effects_test::MakePicture(expected, w, h, Fill::kNoise);
  auto effect = MakeEffect<Effect>(&image);
  auto reference = MakeOracle<Oracle>(&expected);
  effect->Step();  // set-up done, caches warm
  reference->Step();
  double effectSeconds = 0.0, oracleSeconds = 0.0;
  for (auto _ : state) {
    double start = Now();
    benchmark::DoNotOptimize(effect->Step());
    const double seconds = Seconds(start);
    effectSeconds += seconds;
    state.SetIterationTime(seconds);
    start = Now();
    reference->Step();
    oracleSeconds += Seconds(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["effect_ms"] = effectSeconds * 1000.0 / n;
  state.counters["oracle_ms"] = oracleSeconds * 1000.0 / n;
  state.counters["x"] = oracleSeconds / effectSeconds;
}

template <typename Effect, typename Oracle>
void BM_Start(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  double effectSeconds = 0.0, oracleSeconds = 0.0;
  std::int64_t mostBytes = 0;
  for (auto _ : state) {
    CDibImage image;
    effects_test::MakePicture(image, w, h, Fill::kNoise);
    const std::int64_t before = g_live.load();
    g_peak = before;
    double start = Now();
    {
      auto effect = MakeEffect<Effect>(&image);
      effect->Step();
      const double seconds = Seconds(start);
      effectSeconds += seconds;
      state.SetIterationTime(seconds);
    }
    mostBytes = std::max(mostBytes, g_peak.load() - before);
    effects_test::MakePicture(image, w, h, Fill::kNoise);
    start = Now();
    {
      auto reference = MakeOracle<Oracle>(&image);
      reference->Step();
      oracleSeconds += Seconds(start);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = effectSeconds * 1000.0 / n;
  state.counters["oracle_ms"] = oracleSeconds * 1000.0 / n;
  state.counters["x"] = oracleSeconds / effectSeconds;
  state.counters["mem"] = static_cast<double>(mostBytes) / (static_cast<double>(w) * h * 3);
}

void BM_Copy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  CDibImage image;
  effects_test::MakePicture(image, w, h, Fill::kNoise);
  double seconds = 0.0;
  for (auto _ : state) {
    const double start = Now();
    std::vector<std::uint8_t> copy = oracle::CopyPicture(image);
    benchmark::DoNotOptimize(copy.data());
    const double taken = Seconds(start);
    seconds += taken;
    state.SetIterationTime(taken);
  }
  state.counters["start_ms"] = seconds * 1000.0 / static_cast<double>(state.iterations());
}

void FrameSizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1920, 1080});
  b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseManualTime();
}
// The size of a camera photo: the straightforward versions take about a second a frame.
void PhotoSize(benchmark::internal::Benchmark* b) {
  b->Args({6000, 4000})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}
void StartSizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({6000, 4000});
  b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}

#define MILARO_EFFECT_BENCHMARKS(label, Effect, Oracle)                              \
  BENCHMARK(BM_Frame<Effect, Oracle>)->Apply(FrameSizes)->Name("Frame/" label);    \
  BENCHMARK(BM_Frame<Effect, Oracle>)->Apply(PhotoSize)->Name("Frame/" label);     \
  BENCHMARK(BM_Start<Effect, Oracle>)->Apply(StartSizes)->Name("Start/" label);

BENCHMARK(BM_Copy)->Apply(StartSizes)->Name("Start/Copy");
MILARO_EFFECT_BENCHMARKS("Fire", CFireEffect, oracle::Fire)
MILARO_EFFECT_BENCHMARKS("Ripple", CRippleEffect, oracle::Ripple)
MILARO_EFFECT_BENCHMARKS("Tunnel", CTunnelEffect, oracle::Tunnel)
MILARO_EFFECT_BENCHMARKS("LifeGame", CLifeGameEffect, oracle::LifeGame)

}  // namespace

BENCHMARK_MAIN();
