// Each effect's Step against its straightforward version, per frame, on one thread.
#include <benchmark/benchmark.h>

#include "effects/fire_effect.h"
#include "effects/lifegame_effect.h"
#include "effects/ripple_effect.h"
#include "effects/tunnel_effect.h"
#include "tests/effects/oracle.h"
#include "tests/effects/pictures.h"

namespace {

using effects_test::Fill;

// Arguments: width, height, fill (0 noise, 2 gradient).
template <typename Effect>
void BM_Effect(benchmark::State& state) {
  CDibImage image;
  effects_test::MakePicture(image, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                            static_cast<Fill>(state.range(2)));
  Effect effect(nullptr, &image);
  effect.m_nSeed = 1;
  for (auto _ : state) benchmark::DoNotOptimize(effect.Step());
}

template <typename Oracle>
Oracle MakeOracle(CDibImage* image) {
  return Oracle(image);
}
template <>
oracle::Fire MakeOracle<oracle::Fire>(CDibImage* image) {
  return oracle::Fire(image, 1);
}

template <typename Oracle>
void BM_Oracle(benchmark::State& state) {
  CDibImage image;
  effects_test::MakePicture(image, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                            static_cast<Fill>(state.range(2)));
  Oracle reference = MakeOracle<Oracle>(&image);
  for (auto _ : state) reference.Step();
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int fill : {static_cast<int>(Fill::kNoise), static_cast<int>(Fill::kGradient)}) {
    b->Args({640, 480, fill});
    b->Args({1920, 1080, fill});
  }
  b->ArgNames({"w", "h", "fill"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Effect<CFireEffect>)->Apply(Sizes)->Name("Fire/effect");
BENCHMARK(BM_Oracle<oracle::Fire>)->Apply(Sizes)->Name("Fire/oracle");
BENCHMARK(BM_Effect<CRippleEffect>)->Apply(Sizes)->Name("Ripple/effect");
BENCHMARK(BM_Oracle<oracle::Ripple>)->Apply(Sizes)->Name("Ripple/oracle");
BENCHMARK(BM_Effect<CTunnelEffect>)->Apply(Sizes)->Name("Tunnel/effect");
BENCHMARK(BM_Oracle<oracle::Tunnel>)->Apply(Sizes)->Name("Tunnel/oracle");
BENCHMARK(BM_Effect<CLifeGameEffect>)->Apply(Sizes)->Name("LifeGame/effect");
BENCHMARK(BM_Oracle<oracle::LifeGame>)->Apply(Sizes)->Name("LifeGame/oracle");

}  // namespace

BENCHMARK_MAIN();
