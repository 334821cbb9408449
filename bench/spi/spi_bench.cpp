// The project's plug-ins through the plug-in list and the document's read
// (ReadPictureByPluginsInto: IsSupported, GetPicture, GetPictureInfo, the conversion into
// the 24-bit buffer) against each library alone decoding the same 24-megapixel file
// into a plain buffer, in the same run; and the plug-in's GetPicture alone between the
// two. The overhead is ThroughHost / Library of each format.
//
// Cold: every decode gets fresh memory (the plug-in's blocks and the host's buffer
// are always new), so first touches of its pages count. Warm: freed memory stays in
// the heap, without page faults.
#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/spi/plugin_reads.h"
#include "bench/support/photos.h"
#include "plugins/plugin_picture.h"
#include "tests/spi/spi_fixtures.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

struct Format {
  const char* name;
  std::string file;
  std::string spiDir;
};
Format g_formats[3];

void Write(const std::string& path, const spi_fixtures::Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// GIF: the picture in 3-3-2 bits of red, green, blue. WebP: lossy, quality 80.
// TIFF: LZW with the horizontal predictor, 64 rows a strip.
void MakeFiles() {
  const std::vector<std::uint8_t> rgb = bench_photos::MakePhoto(kWidth, kHeight, 0);
  spi_fixtures::GifFixture gif;
  gif.screenWidth = gif.width = kWidth;
  gif.screenHeight = gif.height = kHeight;
  for (int i = 0; i < 256; ++i) {
    gif.globalPalette.push_back(static_cast<std::uint8_t>((i >> 5) * 255 / 7));
    gif.globalPalette.push_back(static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7));
    gif.globalPalette.push_back(static_cast<std::uint8_t>((i & 3) * 255 / 3));
  }
  gif.indexes.resize(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < gif.indexes.size(); ++i)
    gif.indexes[i] = static_cast<std::uint8_t>((rgb[3 * i] & 0xE0) | ((rgb[3 * i + 1] >> 3) & 0x1C) | (rgb[3 * i + 2] >> 6));
  Write(g_formats[0].file, spi_fixtures::MakeGif(gif));

  spi_fixtures::WebpFixture webp;
  webp.width = kWidth;
  webp.height = kHeight;
  webp.lossless = false;
  webp.quality = 80;
  webp.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4, 255);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i)
    std::copy_n(&rgb[3 * i], 3, &webp.rgba[4 * i]);
  Write(g_formats[1].file, spi_fixtures::MakeWebp(webp));

  spi_fixtures::TiffFixture tiff;
  tiff.width = kWidth;
  tiff.height = kHeight;
  tiff.compression = COMPRESSION_LZW;
  tiff.predictor = PREDICTOR_HORIZONTAL;
  tiff.rowsPerStrip = 64;
  tiff.rows = rgb;
  Write(g_formats[2].file, spi_fixtures::MakeTiff(tiff));
}

// Each library alone, into one plain buffer.
int ReadGifPlain(GifFileType* gif, GifByteType* out, int n) {
  return static_cast<int>(std::fread(out, 1, static_cast<std::size_t>(n), static_cast<std::FILE*>(gif->UserData)));
}

bool DecodeGifPlain(const std::string& path, std::uint8_t* pixels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  int error = 0;
  GifFileType* gif = DGifOpen(f, ReadGifPlain, &error);
  GifRecordType type;
  bool ok = gif && DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
            DGifGetImageDesc(gif) == GIF_OK;
  for (int y = 0; ok && y < kHeight; ++y) ok = DGifGetLine(gif, pixels + static_cast<std::size_t>(y) * kWidth, kWidth) == GIF_OK;
  if (gif) DGifCloseFile(gif, &error);
  std::fclose(f);
  return ok;
}

bool DecodeWebpPlain(const std::string& path, std::uint8_t* pixels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  const bool read = std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  const std::size_t stride = static_cast<std::size_t>(kWidth) * 3;
  return read && WebPDecodeBGRInto(data.data(), data.size(), pixels, stride * kHeight, static_cast<int>(stride));
}

bool DecodeTiffPlain(const std::string& path, std::uint8_t* pixels) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  const bool ok = tif && TIFFReadRGBAImageOriented(tif, kWidth, kHeight, reinterpret_cast<std::uint32_t*>(pixels),
                                                   ORIENTATION_BOTLEFT, 1);
  if (tif) TIFFClose(tif);
  return ok;
}

template <bool (*Decode)(const std::string&, std::uint8_t*)>
void Library(benchmark::State& state, const Format* format, std::size_t bytesPerPixel) {
  if (state.range(0)) plugin_bench::KeepMemory();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
        static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(kWidth) * kHeight * bytesPerPixel, 1)),
        &std::free);
    if (!Decode(format->file, pixels.get())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.get()[0]);
  }
}

void Register(const std::string& name, void (*function)(benchmark::State&, const Format*), const Format* format,
              int warm) {
  benchmark::RegisterBenchmark(name.c_str(), function, format)
      ->ArgName("warm")
      ->Arg(warm)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

void GifLibrary(benchmark::State& s, const Format* f) { Library<DecodeGifPlain>(s, f, 1); }
void WebpLibrary(benchmark::State& s, const Format* f) { Library<DecodeWebpPlain>(s, f, 3); }
void TiffLibrary(benchmark::State& s, const Format* f) { Library<DecodeTiffPlain>(s, f, 4); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto folder = std::filesystem::temp_directory_path() / "milaro-spi-bench";
  std::filesystem::create_directories(folder);
  const char* names[] = {"Gif", "Webp", "Tiff"};
  const char* plugins[] = {MILARO_BENCH_GIF_SPI, MILARO_BENCH_WEBP_SPI, MILARO_BENCH_TIFF_SPI};
  const char* extensions[] = {".gif", ".webp", ".tif"};
  for (int i = 0; i < 3; ++i) {
    const std::filesystem::path dir = folder / names[i];
    std::filesystem::create_directories(dir);
    const std::filesystem::path built(plugins[i]);
    std::filesystem::copy_file(built, dir / built.filename(), std::filesystem::copy_options::overwrite_existing);
    g_formats[i] = {names[i], (folder / (std::string("24mp") + extensions[i])).string(), dir.string()};
  }
  MakeFiles();
  void (*libraries[])(benchmark::State&, const Format*) = {GifLibrary, WebpLibrary, TiffLibrary};
  for (int warm : {0, 1}) {
    for (int i = 0; i < 3; ++i) {
      Register(std::string(names[i]) + "Library", libraries[i], &g_formats[i], warm);
      Register(std::string(names[i]) + "Plugin", plugin_bench::PluginAlone<Format>, &g_formats[i], warm);
      Register(std::string(names[i]) + "ThroughHost", plugin_bench::ThroughHost<Format>, &g_formats[i], warm);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
