// What a zoom or a pan costs on a 24-megapixel photo in a 1920 x 1080 client, beside a
// plain copy of 1920 x 1080 pixels in the same run (the least a repaint of the client
// can cost). Each iteration makes what is shown anew, as a pan to a new place, a zoom
// or an effect's frame makes it (CShownPicture::Render after PixelsChanged), and copies
// it into a client-sized buffer as drawing does:
//   Render/25   the whole picture visible, area averaged (a pass over all of it)
//   Render/50   the part under the client, area averaged (3840 x 2160 source pixels)
//   Render/100  the picture's own pixels
//   Render/400  the part under the client, each pixel a 4 x 4 square
// Kept/25 draws the 25 % picture from the copy kept for it (a repaint, or an arrow
// press at a level where the whole picture is visible).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/support/photos.h"
#include "files/shown_picture.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

CDibImage& Photo() {
  static CDibImage* photo = [] {
    auto* dib = new CDibImage;
    dib->Create(kWidth, kHeight, 24);
    dib->CreateSection(nullptr);
    const std::vector<std::uint8_t> rgb = bench_photos::MakePhoto(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
      BYTE* row = dib->GetPixelAddress(0, y);
      const std::uint8_t* in = rgb.data() + static_cast<std::size_t>(y) * kWidth * 3;
      for (int x = 0; x < kWidth; ++x) {
        row[x * 3] = in[x * 3 + 2];
        row[x * 3 + 1] = in[x * 3 + 1];
        row[x * 3 + 2] = in[x * 3];
      }
    }
    return dib;
  }();
  return *photo;
}

// The client's pixels, as the screen holds them.
std::vector<BYTE>& Client() {
  static std::vector<BYTE> client(static_cast<std::size_t>(kClientWidth) * kClientHeight * 3);
  return client;
}

void Draw(const ShownPart& part) {
  std::vector<BYTE>& client = Client();
  for (int y = 0; y < part.height; ++y)
    std::memcpy(&client[(static_cast<std::size_t>(part.dstY + y) * kClientWidth + part.dstX) * 3],
                part.image->GetPixelAddress(part.srcX, part.srcY + y), static_cast<std::size_t>(part.width) * 3);
}

void PlainCopy(benchmark::State& state) {
  CDibImage& photo = Photo();
  for (auto _ : state) {
    ShownPart part{&photo, 1000, 1000, 0, 0, kClientWidth, kClientHeight};
    Draw(part);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The level of `percent` from 100 %, by the zoom keys.
void ZoomTo(CShownPicture& shown, int percent) {
  while (shown.Percent() < percent && shown.ZoomInAtCentre()) {
  }
  while (shown.Percent() > percent && shown.ZoomOutAtCentre()) {
  }
}

void Render(benchmark::State& state) {
  CShownPicture shown;
  shown.SetFitBox(kClientWidth, kClientHeight);
  shown.SetClient(kClientWidth, kClientHeight);
  shown.NewPicture(&Photo());
  ZoomTo(shown, static_cast<int>(state.range(0)));
  if (shown.Percent() != state.range(0)) state.SkipWithError("level not on the ladder");
  for (auto _ : state) {
    shown.PixelsChanged();
    const ShownPart part = shown.Render();
    if (!part.image) state.SkipWithError("nothing shown");
    Draw(part);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Render)->Arg(25)->Arg(50)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

void Kept(benchmark::State& state) {
  CShownPicture shown;
  shown.SetFitBox(kClientWidth, kClientHeight);
  shown.SetClient(kClientWidth, kClientHeight);
  shown.NewPicture(&Photo());
  ZoomTo(shown, static_cast<int>(state.range(0)));
  shown.Render();
  for (auto _ : state) {
    const ShownPart part = shown.Render();
    Draw(part);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Kept)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
