// The plug-in list with 20 plug-ins: LoadDirectory, IsSupported of a file that none
// supports (so every plug-in is asked) and BuildFilter. Each is set against a
// straightforward floor measured in the same run: loading the same libraries without
// the list, opening the file once per plug-in without asking anything, and joining
// filter pairs fetched once. Nothing is cached by the list, so the ratios show what
// that costs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/find_file.h"
#include "platform/library.h"
#include "plugins/spi_plugin_list.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kPlugins = 20;

// A folder with 20 copies of the PGM test plug-in and a file none of them reads.
struct Fixture {
  testing_support::TempDir dir;
  std::string folder;
  std::string file;
  Fixture() {
    const std::filesystem::path built(MILARO_BENCH_SPI);
    std::filesystem::create_directories(dir.path() / "spi");
    for (int i = 0; i < kPlugins; ++i) {
      std::string name = "p";
      name += std::to_string(i);
      name += built.extension().string();
      std::filesystem::copy_file(built, dir.path() / "spi" / name);
    }
    folder = (dir.path() / "spi").string();
    file = dir.Write("picture.xyz", testing_support::Bytes(4096, 'x'));
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_LoadDirectory(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    CSpiPluginList list;
    benchmark::DoNotOptimize(list.LoadDirectory(f.folder.c_str()));
  }
}
BENCHMARK(BM_LoadDirectory)->Unit(benchmark::kMicrosecond);

void BM_LoadLibrariesAlone(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string pattern = f.folder + "\\" + kSpiFilePattern;
  for (auto _ : state) {
    std::vector<HMODULE> modules;
    platform::FileFind finder;
    bool more = finder.Begin(pattern.c_str());
    while (more) {
      more = finder.Next();
      modules.push_back(platform::LoadLibraryFile(finder.GetFilePath().c_str()));
    }
    for (HMODULE m : modules) platform::ReleaseLibrary(m);
  }
}
BENCHMARK(BM_LoadLibrariesAlone)->Unit(benchmark::kMicrosecond);

void BM_IsSupported(benchmark::State& state) {
  Fixture& f = Shared();
  CSpiPluginList list;
  if (list.LoadDirectory(f.folder.c_str()) != kPlugins) state.SkipWithError("plug-ins not loaded");
  for (auto _ : state) benchmark::DoNotOptimize(list.IsSupported(f.file.c_str()));
}
BENCHMARK(BM_IsSupported)->Unit(benchmark::kMicrosecond);

void BM_OpenFileOncePerPlugin(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    for (int i = 0; i < kPlugins; ++i) {
      platform::ScopedFile file(platform::OpenFileForRead(f.file.c_str(), platform::FileShare::kNone));
      benchmark::DoNotOptimize(file.get());
    }
  }
}
BENCHMARK(BM_OpenFileOncePerPlugin)->Unit(benchmark::kMicrosecond);

void BM_BuildFilter(benchmark::State& state) {
  Fixture& f = Shared();
  CSpiPluginList list;
  if (list.LoadDirectory(f.folder.c_str()) != kPlugins) state.SkipWithError("plug-ins not loaded");
  const char* prefix = "Pictures|*.jpg;*.jpeg;*.png;*.bmp|";
  for (auto _ : state) benchmark::DoNotOptimize(list.BuildFilter(prefix));
}
BENCHMARK(BM_BuildFilter)->Unit(benchmark::kMicrosecond);

// The same text from pairs asked for once and kept.
void BM_FilterFromKeptPairs(benchmark::State& state) {
  Fixture& f = Shared();
  CSpiPluginList list;
  if (list.LoadDirectory(f.folder.c_str()) != kPlugins) state.SkipWithError("plug-ins not loaded");
  std::vector<std::pair<std::string, std::string>> pairs;
  char description[256], pattern[256];
  for (int i = 0; i < list.GetSize(); ++i) {
    for (int k = 0; list[i].GetFilterPair(k, description, pattern, 256); ++k)
      pairs.emplace_back(description, pattern);
  }
  const char* prefix = "Pictures|*.jpg;*.jpeg;*.png;*.bmp|";
  std::string text;
  for (auto _ : state) {
    text = "All files(*.*)|*.*|";
    text += prefix;
    text += "SUSIE|";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i) text += ';';
      text += pairs[i].second;
    }
    text += '|';
    for (const auto& [d, p] : pairs) {
      text += d;
      text += " (";
      text += p;
      text += ")|";
      text += p;
      text += '|';
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FilterFromKeptPairs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
