// One step to the next picture of a folder of camera-size pictures (6000 x 4000, JPEG
// quality 90 and PNG): listing the folder, choosing the neighbour, reading it, moving it
// in as the picture on screen. Step*: as the document made it before (a fresh listing,
// a new CFolderListing, and a fresh buffer every step); BrowserStep*: as it makes it now. The counters break
// a step down (milliseconds per step); fitting the window is measured under Wine by
// tools/step-timing.sh. In the same run, the library decode alone into a plain buffer:
// warm (the buffer's pages already in memory; one buffer, or two in turn) and cold (a
// fresh buffer each time).
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/photos.h"
#include "bench/support/plain_decode.h"
#include "files/folder_browser.h"
#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "files/shown_picture.h"
#include "image/scale.h"
#include "plugins/spi_plugin_list.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kJpegs = 4;
constexpr int kPngs = 3;
constexpr std::size_t kStride = static_cast<std::size_t>(DibStride(kWidth, 24));
constexpr std::size_t kBytes = kStride * kHeight;

struct Folders {
  testing_support::TempDir dir;
  std::vector<std::string> jpegs;  // lower-cased, as the document holds paths
  std::vector<std::string> pngs;
  Folders() {
    std::filesystem::create_directories(dir.path() / "jpeg");
    std::filesystem::create_directories(dir.path() / "png");
    for (int i = 0; i < kJpegs + kPngs; ++i) {
      const auto rgb = bench_photos::MakePhoto(kWidth, kHeight, i);
      if (i < kJpegs) {
        const auto path = dir.path() / "jpeg" / ("photo" + std::to_string(i) + ".jpg");
        bench_photos::WriteJpeg(path.string(), rgb, kWidth, kHeight, 90);
        jpegs.push_back(LowerPath(path.string()));
      } else {
        const auto path = dir.path() / "png" / ("photo" + std::to_string(i) + ".png");
        bench_photos::WritePng(path.string(), rgb, kWidth, kHeight);
        pngs.push_back(LowerPath(path.string()));
      }
    }
    // Pictures not written in the last moments, as a camera's are: their time stamps
    // prove them unchanged (see CFolderListing).
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      std::filesystem::last_write_time(entry.path(), old);
    std::filesystem::last_write_time(dir.path() / "jpeg", old);
    std::filesystem::last_write_time(dir.path() / "png", old);
  }
};

Folders& Shared() {
  static Folders folders;
  return folders;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Fresh pages from the system for every decode (as a new picture buffer gets them).
struct FreshPages {
  void* p;
  FreshPages() : p(mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~FreshPages() { munmap(p, kBytes); }
  std::uint8_t* get() { return static_cast<std::uint8_t*>(p); }
};

// range(0): 0 cold, 1 warm, 2 warm in two buffers taken in turn (as a picture shown
// and a spare are).
template <void (*Decode)(const std::string&, std::uint8_t*)>
void Library(benchmark::State& state, const std::vector<std::string>& files) {
  const int warm = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> kept[2] = {std::vector<std::uint8_t>(warm ? kBytes : 0, 1),
                                       std::vector<std::uint8_t>(warm == 2 ? kBytes : 0, 1)};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& path = files[i % files.size()];
    ++i;
    if (warm) {
      Decode(path, kept[warm == 2 ? i % 2 : 0].data());
    } else {
      FreshPages fresh;
      Decode(path, fresh.get());
      benchmark::DoNotOptimize(fresh.get()[0]);
    }
  }
}

void BM_JpegLibrary(benchmark::State& state) { Library<bench_decode::DecodeJpegPlain>(state, Shared().jpegs); }
void BM_PngLibrary(benchmark::State& state) { Library<bench_decode::DecodePngPlain>(state, Shared().pngs); }

// Steps forward through the folder, from the last picture back to the first without
// asking (the question is the window's part), as the document does.
void Step(benchmark::State& state, const std::vector<std::string>& files) {
  CSpiPluginList plugins;
  CDibImage shown;
  int width = 0, height = 0;
  std::string current = files.back();
  ReadPicture(current, plugins, shown, width, height);
  double list = 0, read = 0, move = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    CFolderListing fresh;
    const auto& listing = fresh.List(current, plugins, 1);
    const int next = FindNextIndex(listing, current);
    const std::string& path = listing[next < 0 ? 0 : static_cast<std::size_t>(next)];
    const auto t1 = std::chrono::steady_clock::now();
    CDibImage scratch;
    int w = 0, h = 0;
    if (!ReadPicture(path, plugins, scratch, w, h)) state.SkipWithError("read failed");
    const auto t2 = std::chrono::steady_clock::now();
    shown.TakeOver(scratch);
    width = w;
    height = h;
    current = path;
    const auto t3 = std::chrono::steady_clock::now();
    list += Ms(t1 - t0);
    read += Ms(t2 - t1);
    move += Ms(t3 - t2);
  }
  state.counters["list_ms"] = benchmark::Counter(list, benchmark::Counter::kAvgIterations);
  state.counters["read_ms"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
  state.counters["move_ms"] = benchmark::Counter(move, benchmark::Counter::kAvgIterations);
}

void BM_StepJpeg(benchmark::State& state) { Step(state, Shared().jpegs); }
void BM_StepPng(benchmark::State& state) { Step(state, Shared().pngs); }

// The document's step as it is made now (CFolderBrowser: the listing kept between
// steps, reads into the spare buffer, the next picture decoded ahead). range(0):
//   0  no picture decoded ahead: every read is made when the step comes
//   1  steps back to back: each waits for the decode ahead that the one before began
//   2  after a pause: the decode ahead has ended before the step (pause not timed)
// range(1): what is shown, by the same CShownPicture the document has, in a 1920 x 1040
// client and box: 0 each picture one to one; 1 fitted to the box, as the FitLarge
// setting shows them (the fitted copy made ahead is taken, or drawing makes it); 2 one
// to one chosen by the user (100 %) and kept across the steps by KeepZoom.
void BrowserStep(benchmark::State& state, const std::vector<std::string>& files) {
  const int mode = static_cast<int>(state.range(0));
  const int view = static_cast<int>(state.range(1));
  CSpiPluginList plugins;
  CFolderBrowser browser(plugins);
  CShownPicture shown;
  shown.SetFitLarge(view == 1);
  shown.SetKeepZoom(view == 2);
  shown.SetFitBox(1920, 1040);
  shown.SetClient(1920, 1040);
  browser.Loader().SetOptions(shown.ReadOptions(false));
  CDibImage picture;
  int width = 0, height = 0;
  std::string current = files.back();
  int fittedAhead = 0;
  auto open = [&](const std::string& path) {
    bool fittedMade = false;
    if (!browser.Loader().Read(path, picture, width, height, shown.Fitted(), fittedMade)) return false;
    fittedAhead += fittedMade;
    shown.NewPicture(&picture, fittedMade);
    // What the view draws first: made here when it was not made ahead.
    if (!shown.Render().image) return false;
    current = path;
    return true;
  };
  auto wrap = [] { return true; };
  open(current);
  if (view == 2) {
    shown.Actual();
    browser.Loader().SetOptions(shown.ReadOptions(false));
  }
  double list = 0, read = 0;
  for (auto _ : state) {
    // From the last picture the step wraps to the first: in the viewer that is a
    // question answered first, and nothing is decoded ahead for it. Made untimed.
    if (mode != 0 && current == files.back()) {
      state.PauseTiming();
      browser.Step(current, +1, open, wrap);
      state.ResumeTiming();
    }
    if (mode == 2) {
      state.PauseTiming();
      while (browser.Loader().PrefetchBusy()) std::this_thread::yield();
      state.ResumeTiming();
    }
    if (mode == 0) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::vector<std::string>& listing = browser.List(current);
      const int next = FindNextIndex(listing, current);
      const std::string path = listing[next < 0 ? 0 : static_cast<std::size_t>(next)];
      const auto t1 = std::chrono::steady_clock::now();
      if (!open(path)) state.SkipWithError("read failed");
      const auto t2 = std::chrono::steady_clock::now();
      list += Ms(t1 - t0);
      read += Ms(t2 - t1);
    } else if (!browser.Step(current, +1, open, wrap)) {
      state.SkipWithError("step failed");
    }
  }
  if (mode == 0) {
    state.counters["list_ms"] = benchmark::Counter(list, benchmark::Counter::kAvgIterations);
    state.counters["read_move_ms"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
  }
  state.counters["ahead_used"] = browser.Loader().PrefetchesUsed();
  if (view == 1) state.counters["scaled_ahead"] = fittedAhead;
}

void BM_BrowserStepJpeg(benchmark::State& state) { BrowserStep(state, Shared().jpegs); }
void BM_BrowserStepPng(benchmark::State& state) { BrowserStep(state, Shared().pngs); }

enum class Args { kNone, kWarm, kMode };

void Register(const char* name, void (*function)(benchmark::State&), Args args) {
  auto* b = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Repetitions(3)
                ->ReportAggregatesOnly(true)->MinTime(1.5);
  if (args == Args::kWarm) b->ArgName("warm")->Arg(0)->Arg(1)->Arg(2);
  // The step waits for the decode-ahead's thread: its own CPU time says nothing of how
  // many steps make a run.
  if (args == Args::kMode) b->ArgNames({"ahead", "view"})->ArgsProduct({{0, 1}, {0, 1, 2}})->UseRealTime();
  // After a pause the timed part is short and each pause a whole decode: a fixed count
  // of steps, not a time.
  if (args == Args::kMode) {
    benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Repetitions(3)
        ->ReportAggregatesOnly(true)->Iterations(12)->ArgNames({"ahead", "view"})->ArgsProduct({{2}, {0, 1, 2}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();
  Register("JpegLibrary", BM_JpegLibrary, Args::kWarm);
  Register("StepJpeg", BM_StepJpeg, Args::kNone);
  Register("BrowserStepJpeg", BM_BrowserStepJpeg, Args::kMode);
  Register("PngLibrary", BM_PngLibrary, Args::kWarm);
  Register("StepPng", BM_StepPng, Args::kNone);
  Register("BrowserStepPng", BM_BrowserStepPng, Args::kMode);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
