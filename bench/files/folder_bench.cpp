// One step through a folder of 10,000 pictures and 10,000 other files: listing,
// sorting and finding the neighbour (no decoding), with no plug-in and with three
// plug-ins asked about every file whose extension is not built in.
//   Step*:    a fresh listing every step (a new CFolderListing, as the document made
//             it before the listing was kept)
//   Listing*: the listing kept between steps (CFolderListing), the folder unchanged
//             (with plug-ins, each file they were asked about is looked at again)
//   Changed*: the folder changed before every step (a file added and removed, not
//             timed): listed again, the plug-ins' answers reused by each file's stamp
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/folder_browser.h"
#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "platform/file.h"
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
    // Written long ago, as a folder of photos is: the stamps prove it unchanged.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
      std::filesystem::last_write_time(entry.path(), old);
    std::filesystem::last_write_time(pictures, old);
    // Setting the times moved the folder's change time on: a listing is kept only once
    // that is older than a tick, as in a folder of photos left alone.
    std::int64_t changed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::GetChangeTime(pictures.string().c_str(), &changed) &&
           !platform::IsSettled(changed, platform::CurrentFileTime()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

Folder& Shared() {
  static Folder folder;
  return folder;
}

void Step(benchmark::State& state, CSpiPluginList& plugins) {
  const Folder& f = Shared();
  for (auto _ : state) {
    CFolderListing fresh;
    const auto& list = fresh.List(f.current, plugins, 1);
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

void Kept(benchmark::State& state, CSpiPluginList& plugins, bool changeFolder) {
  const Folder& f = Shared();
  CFolderListing listing;
  const std::filesystem::path extra = std::filesystem::path(f.current).parent_path() / "zz-extra.dat";
  // The first listing, which asks the plug-ins about every file, is the viewer's
  // first step in the folder: not timed.
  listing.List(f.current, plugins, 1);
  for (auto _ : state) {
    if (changeFolder) {
      state.PauseTiming();
      std::ofstream(extra).put('x');
      std::filesystem::remove(extra);
      state.ResumeTiming();
    }
    const auto& list = listing.List(f.current, plugins, 1);
    benchmark::DoNotOptimize(FindNextIndex(list, f.current));
    if (list.size() != kPictures) state.SkipWithError("unexpected listing");
  }
  state.counters["searches"] = listing.SearchCount();
}

void BM_ListingNoPlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  Kept(state, plugins, false);
}
BENCHMARK(BM_ListingNoPlugins)->Unit(benchmark::kMillisecond);

void BM_ListingThreePlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  if (plugins.LoadDirectory(Shared().spi.c_str()) != 3) state.SkipWithError("plug-ins not loaded");
  Kept(state, plugins, false);
}
BENCHMARK(BM_ListingThreePlugins)->Unit(benchmark::kMillisecond);

void BM_ChangedNoPlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  Kept(state, plugins, true);
}
BENCHMARK(BM_ChangedNoPlugins)->Unit(benchmark::kMillisecond);

void BM_ChangedThreePlugins(benchmark::State& state) {
  CSpiPluginList plugins;
  if (plugins.LoadDirectory(Shared().spi.c_str()) != 3) state.SkipWithError("plug-ins not loaded");
  Kept(state, plugins, true);
}
BENCHMARK(BM_ChangedThreePlugins)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
