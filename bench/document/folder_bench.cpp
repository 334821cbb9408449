// One step through a folder of 10,000 pictures and 10,000 other files: listing,
// sorting and finding the neighbour (no decoding), with no plug-in and with three
// plug-ins asked about every file whose extension is not built in. The difference
// between the two is the share spent in plug-in calls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "document/folder_browse.h"
#include "document/picture_file.h"
#include "plugins/spi_plugin_list.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kPictures = 10000;
constexpr int kOthers = 10000;

struct Folder {
  testing_support::TempDir dir;
  std::string current;
  std::string spi;
  Folder() {
    const auto pictures = dir.path() / "pictures";
    std::filesystem::create_directories(pictures);
    for (int i = 0; i < kPictures; ++i) {
      const char* ext = i % 3 == 0 ? ".jpg" : i % 3 == 1 ? ".png" : ".bmp";
      std::ofstream(pictures / ("picture" + std::to_string(i) + ext)).put('x');
    }
    for (int i = 0; i < kOthers; ++i) std::ofstream(pictures / ("other" + std::to_string(i) + ".dat")).put('x');
    current = LowerPath((pictures / "picture5000.png").string());
    const std::filesystem::path built(MILARO_BENCH_SPI);
    std::filesystem::create_directories(dir.path() / "spi");
    for (int i = 0; i < 3; ++i)
      std::filesystem::copy_file(built, dir.path() / "spi" / ("p" + std::to_string(i) + built.extension().string()));
    spi = (dir.path() / "spi").string();
  }
};

Folder& Shared() {
  static Folder folder;
  return folder;
}

void Step(benchmark::State& state, CSpiPluginList& plugins) {
  const Folder& f = Shared();
  auto isPicture = [&plugins](const std::string& path) {
    return IsJpegExtension(path) || IsPngExtension(path) || IsBmpExtension(path) ||
           plugins.IsSupported(path.c_str()) != 0;
  };
  for (auto _ : state) {
    const auto list = ListPictureFiles(f.current, isPicture);
    benchmark::DoNotOptimize(FindNextIndex(list, f.current));
    if (list.size() != kPictures) state.SkipWithError("unexpected listing");
  }
}

void BM_StepNoPlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  Step(state, plugins);
}
BENCHMARK(BM_StepNoPlugins)->Unit(benchmark::kMillisecond);

void BM_StepThreePlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  if (plugins.LoadDirectory(Shared().spi.c_str()) != 3) state.SkipWithError("plug-ins not loaded");
  Step(state, plugins);
}
BENCHMARK(BM_StepThreePlugins)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
