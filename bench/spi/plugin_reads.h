// The two plug-in reads the plug-in benchmarks time beside each library alone, for any
// format record with the picture's `file` and the folder `spiDir` holding its one
// plug-in:
//   ThroughHost  the read the viewer makes (ReadPictureByPluginsInto the spare
//                picture, kept between runs)
//   PluginAlone  the plug-in's GetPicture alone, its blocks freed
// Each takes the benchmark's argument `warm`: 1 keeps freed memory in the process
// (KeepMemory), so that the pages of a run are not fresh ones.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "platform/local_memory.h"
#include "plugins/plugin_picture.h"

namespace plugin_bench {

inline void KeepMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

template <typename Format>
void ThroughHost(benchmark::State& state, const Format* format) {
  if (state.range(0)) KeepMemory();
  CSpiPluginList plugins;
  if (plugins.LoadDirectory(format->spiDir.c_str()) != 1) state.SkipWithError("plug-in not loaded");
  CDibImage spare;
  int width = 0, height = 0;
  for (auto _ : state) {
    if (!ReadPictureByPluginsInto(plugins, format->file.c_str(), spare, width, height))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(spare.m_pBits[0]);
  }
}

template <typename Format>
void PluginAlone(benchmark::State& state, const Format* format) {
  if (state.range(0)) KeepMemory();
  CSpiPluginList plugins;
  if (plugins.LoadDirectory(format->spiDir.c_str()) != 1) state.SkipWithError("plug-in not loaded");
  for (auto _ : state) {
    HLOCAL info = nullptr, bits = nullptr;
    if (plugins[0].GetPicture(format->file.c_str(), &info, &bits, nullptr, 0) != 0) state.SkipWithError("decode failed");
    platform::LocalFree(info);
    platform::LocalFree(bits);
  }
}

}  // namespace plugin_bench
