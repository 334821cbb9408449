// Milaro's WebP plug-in (libwebp): lossy and lossless pictures, with or without
// alpha, and the first frame of an animation on its canvas.
//
// The picture comes back as 24 bits; alpha is composited over white, as the program
// shows PNG files. A still picture is decoded incrementally straight into the bits,
// so that the progress callback is asked as rows arrive.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>

#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

// The input handed to the decoder in steps of this many bytes.
constexpr std::size_t kStep = 512 * 1024;
// A RIFF file's size field is 32 bits.
constexpr std::uint64_t kMaxFile = 0xFFFFFFFFull + 8;
// Enough of a file for its headers (the canvas and the first frame's).
constexpr std::size_t kInfoBytes = 4096;

bool Recognises(const BYTE* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

int FeaturesResult(VP8StatusCode status) {
  if (status == VP8_STATUS_OK) return spi::kOk;
  if (status == VP8_STATUS_OUT_OF_MEMORY) return spi::kNoMemory;
  return spi::kBrokenData;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  BYTE head[kInfoBytes];
  std::size_t got = 0;
  if (!source.ReadAt(0, head, sizeof head, &got)) return spi::kReadError;
  if (!Recognises(head, got)) return spi::kUnknownFormat;
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(head, got, &features);
  // Chunks before the picture's own (a large colour profile) can push its header
  // past the first bytes: then the whole file is read.
  std::unique_ptr<BYTE[]> storage;
  if (status == VP8_STATUS_NOT_ENOUGH_DATA && got == sizeof head) {
    if (source.Size() > kMaxFile) return spi::kBrokenData;
    const BYTE* data = nullptr;
    std::size_t size = 0;
    const int r = source.ReadAll(storage, &data, &size);
    if (r != spi::kOk) return r;
    status = WebPGetFeatures(data, size, &features);
  }
  const int r = FeaturesResult(status);
  if (r != spi::kOk) return r;
  if (!spi::FitsBound(features.width, features.height)) return spi::kNoMemory;
  info->width = features.width;
  info->height = features.height;
  info->colorDepth = 24;
  return spi::kOk;
}

// Rows of blue, green, red, alpha (top row first, `stride` bytes apart) over white.
void CompositeRows(const BYTE* bgra, std::size_t stride, Picture& picture) {
  for (int y = 0; y < picture.Height(); ++y) {
    const BYTE* in = bgra + stride * static_cast<std::size_t>(y);
    BYTE* out = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x, in += 4, out += 3) {
      const unsigned a = in[3];
      out[0] = spi::OverWhite(in[0], a);
      out[1] = spi::OverWhite(in[1], a);
      out[2] = spi::OverWhite(in[2], a);
    }
  }
}

struct IdecDeleter {
  void operator()(WebPIDecoder* idec) const { WebPIDelete(idec); }
};

// A still picture: without alpha straight into the bits (bottom row first), with
// alpha into a scratch buffer that is then composited.
int DecodeStill(const BYTE* data, std::size_t size, const WebPBitstreamFeatures& features, Picture& picture,
                Progress& progress) {
  int r = picture.Create(features.width, features.height, 24);
  if (r != spi::kOk) return r;
  const std::size_t scratchStride = std::size_t{4} * static_cast<std::size_t>(features.width);
  std::unique_ptr<BYTE[]> scratch;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return spi::kInternalError;
  config.output.is_external_memory = 1;
  if (features.has_alpha) {
    scratch.reset(new (std::nothrow) BYTE[scratchStride * static_cast<std::size_t>(features.height)]);
    if (!scratch) return spi::kNoMemory;
    config.output.colorspace = MODE_BGRA;
    config.output.u.RGBA.rgba = scratch.get();
    config.output.u.RGBA.stride = static_cast<int>(scratchStride);
    config.output.u.RGBA.size = scratchStride * static_cast<std::size_t>(features.height);
  } else {
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = picture.Bits();
    config.output.u.RGBA.stride = static_cast<int>(picture.Stride());
    config.output.u.RGBA.size = picture.Stride() * static_cast<std::size_t>(picture.Height());
    config.options.flip = 1;  // the bits are bottom-up
  }
  std::unique_ptr<WebPIDecoder, IdecDeleter> idec(WebPIDecode(data, size, &config));
  if (!idec) return spi::kBrokenData;
  if (progress.Stop(0, picture.Height())) return spi::kStopped;
  for (std::size_t available = 0;;) {
    available = size - available > kStep ? available + kStep : size;
    const VP8StatusCode status = WebPIUpdate(idec.get(), data, available);
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_SUSPENDED || available == size) return FeaturesResult(status);
    int rows = 0;
    WebPIDecGetRGB(idec.get(), &rows, nullptr, nullptr, nullptr);
    if (progress.Stop(rows, picture.Height())) return spi::kStopped;
  }
  if (scratch) CompositeRows(scratch.get(), scratchStride, picture);
  return progress.Stop(picture.Height(), picture.Height()) ? spi::kStopped : spi::kOk;
}

struct AnimDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, drawn on the canvas as the animation shows it.
int DecodeFirstFrame(const BYTE* data, std::size_t size, Picture& picture, Progress& progress) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return spi::kInternalError;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData input = {data, size};
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&input, &options));
  if (!decoder) return spi::kBrokenData;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return spi::kBrokenData;
  int r = picture.Create(info.canvas_width, info.canvas_height, 24);
  if (r != spi::kOk) return r;
  if (progress.Stop(0, picture.Height())) return spi::kStopped;
  BYTE* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return spi::kBrokenData;
  CompositeRows(canvas, std::size_t{4} * info.canvas_width, picture);
  return progress.Stop(picture.Height(), picture.Height()) ? spi::kStopped : spi::kOk;
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  std::unique_ptr<BYTE[]> storage;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  if (source.Size() > kMaxFile) return spi::kBrokenData;
  int r = source.ReadAll(storage, &data, &size);
  if (r != spi::kOk) return r;
  if (!Recognises(data, size)) return spi::kUnknownFormat;
  WebPBitstreamFeatures features;
  r = FeaturesResult(WebPGetFeatures(data, size, &features));
  if (r != spi::kOk) return r;
  // Checked here, before the decoder allocates anything of the picture's size.
  if (!spi::FitsBound(features.width, features.height)) return spi::kNoMemory;
  if (features.has_animation) return DecodeFirstFrame(data, size, picture, progress);
  return DecodeStill(data, size, features, picture, progress);
}

constexpr const char* kFilters[] = {"*.webp", "WebP picture"};

}  // namespace

const spi::Format spi::kFormat = {
    "Milaro WebP plug-in " MILARO_VERSION_TEXT " (libwebp)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
};
