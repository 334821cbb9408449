// Milaro's JPEG XL plug-in (libjxl): lossy (VarDCT) and lossless (modular) pictures,
// grey or colour, with or without alpha, 1 to 16 bits (and floating-point samples,
// clamped), the first frame of an animation, turned as the file's orientation says.
//
// The picture comes back as 24 bits. Colour: a lossless picture (or any stored in its
// own colour space) comes back as its samples are, as the program shows PNG files; a
// picture stored in the codec's own XYB space has no samples of its own, and comes
// back converted to sRGB. A picture with a black channel (CMYK: its colour samples are
// cyan, magenta and yellow as the amounts of light they leave, 1 for no ink) comes back
// with the black applied: each colour sample times the black sample (1 for no black). Samples deeper than 8 bits are reduced with rounding; alpha
// is composited over white, in 16 bits first for deeper pictures, as the PNG reader
// does. libjxl decodes with a thread for each of the machine's cores (no more than the
// picture has groups of pixels); it writes an 8-bit colour picture without alpha into
// the bits itself, and hands any other over row by row from those threads, converted
// there straight into the bits.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

// The input handed to the decoder in steps of this many bytes; the caller's progress
// callback is asked between steps.
constexpr std::size_t kStep = 1024 * 1024;
// The side of the square groups libjxl decodes a picture in, each on one thread.
constexpr std::uint32_t kGroupSize = 256;
// Enough of a file for its headers, for the picture's information.
constexpr std::size_t kInfoBytes = 64 * 1024;
// A frame (a layer, placed on the picture) may pass the picture's side by this much,
// times two and a group: more is a damaged or hostile file.
constexpr std::uint64_t LayerSideLimit(std::uint32_t side) { return 2 * std::uint64_t{side} + kGroupSize; }

bool Recognises(const BYTE* head, std::size_t size) {
  // A bare codestream (FF 0A) or the ISO container's signature box.
  static const BYTE kContainer[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (size >= 2 && head[0] == 0xFF && head[1] == 0x0A) return true;
  return size >= sizeof kContainer && std::memcmp(head, kContainer, sizeof kContainer) == 0;
}

// libjxl's own allocations through this: none larger than the bound of the program's
// readers.
void* Allocate(void*, std::size_t size) {
  if (size > static_cast<std::uint64_t>(spi::kMaxPictureBytes)) return nullptr;
  return std::malloc(size);
}
void Release(void*, void* address) { std::free(address); }
const JxlMemoryManager kMemory = {nullptr, Allocate, Release};

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderDeleter>;

struct RunnerDeleter {
  void operator()(void* runner) const { JxlThreadParallelRunnerDestroy(runner); }
};

// The picture's size as shown, after its orientation (5 to 8 turn it a quarter).
void ShownSize(const JxlBasicInfo& info, std::uint32_t* width, std::uint32_t* height) {
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  *width = turned ? info.ysize : info.xsize;
  *height = turned ? info.xsize : info.ysize;
}

// Reads the basic information from data[0, size); `complete` says whether that is the
// whole input. kOk, kBrokenData, or kUnknownFormat when more input is needed.
int ReadBasicInfo(const BYTE* data, std::size_t size, bool complete, JxlBasicInfo* info) {
  DecoderPtr decoder(JxlDecoderCreate(&kMemory));
  if (!decoder) return spi::kNoMemory;
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS) return spi::kInternalError;
  if (JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS) return spi::kInternalError;
  if (complete) JxlDecoderCloseInput(decoder.get());
  const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
  if (status == JXL_DEC_BASIC_INFO)
    return JxlDecoderGetBasicInfo(decoder.get(), info) == JXL_DEC_SUCCESS ? spi::kOk : spi::kBrokenData;
  if (status == JXL_DEC_NEED_MORE_INPUT && !complete) return spi::kUnknownFormat;
  return spi::kBrokenData;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  BYTE head[kInfoBytes];
  std::size_t got = 0;
  if (!source.ReadAt(0, head, sizeof head, &got)) return spi::kReadError;
  if (!Recognises(head, got)) return spi::kUnknownFormat;
  JxlBasicInfo basic;
  const bool complete = got < sizeof head;
  int r = ReadBasicInfo(head, got, complete, &basic);
  // Boxes before the codestream (metadata) can push its header past the first bytes:
  // then the whole file is read.
  std::unique_ptr<BYTE[]> storage;
  if (r == spi::kUnknownFormat) {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    r = source.ReadAll(storage, &data, &size);
    if (r != spi::kOk) return r;
    r = ReadBasicInfo(data, size, true, &basic);
  }
  if (r != spi::kOk) return r;
  std::uint32_t width, height;
  ShownSize(basic, &width, &height);
  if (!spi::FitsBound(width, height)) return spi::kNoMemory;
  info->width = static_cast<LONG>(width);
  info->height = static_cast<LONG>(height);
  info->colorDepth = 24;
  return spi::kOk;
}

// Where the rows go, and in what form they come: `channels` samples a pixel (grey or
// red, green, blue, then alpha if any), of one byte or two (native order).
struct Output {
  Picture* picture;
  int colours;  // 1 or 3
  bool alpha;
  bool wide;  // 16-bit samples
  const void* black = nullptr;  // the black channel's samples (of the same width), if any
};

// A 16-bit sample reduced to 8 bits with rounding (v / 257, rounded).
inline BYTE Reduce(unsigned v) { return static_cast<BYTE>((v * 255u + 32767u) / 65535u); }

// A 16-bit sample with straight 16-bit alpha over white, rounded.
inline unsigned OverWhite16(unsigned c, unsigned a) {
  return static_cast<unsigned>((std::uint64_t{c} * a + 65535ull * (65535u - a) + 32767u) / 65535u);
}

// Called by libjxl's threads with part of a row; each pixel once, rows in any order.
void TakeRow(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
  const Output& out = *static_cast<const Output*>(opaque);
  const int channels = out.colours + (out.alpha ? 1 : 0);
  BYTE* to = out.picture->Row(static_cast<int>(y)) + 3 * x;
  // Red, green and blue from the first samples of a pixel (grey repeated).
  const int g = out.colours == 3 ? 1 : 0, b = out.colours == 3 ? 2 : 0;
  const std::size_t first = y * static_cast<std::size_t>(out.picture->Width()) + x;  // of the black samples
  if (out.wide) {
    const auto* in = static_cast<const std::uint16_t*>(pixels);
    const auto* black = static_cast<const std::uint16_t*>(out.black);
    for (std::size_t i = 0; i < count; ++i, in += channels, to += 3) {
      unsigned c[3] = {in[0], in[g], in[b]};
      if (black) {
        const std::uint32_t k = black[first + i];
        for (unsigned& v : c) v = (v * k + 32767u) / 65535u;
      }
      if (out.alpha) {
        const unsigned a = in[out.colours];
        to[0] = Reduce(OverWhite16(c[2], a));
        to[1] = Reduce(OverWhite16(c[1], a));
        to[2] = Reduce(OverWhite16(c[0], a));
      } else {
        to[0] = Reduce(c[2]);
        to[1] = Reduce(c[1]);
        to[2] = Reduce(c[0]);
      }
    }
    return;
  }
  const auto* in = static_cast<const BYTE*>(pixels);
  if (out.black) {
    const auto* black = static_cast<const BYTE*>(out.black);
    for (std::size_t i = 0; i < count; ++i, in += channels, to += 3) {
      const unsigned k = black[first + i];
      unsigned c[3] = {in[0], in[g], in[b]};
      for (unsigned& v : c) v = (v * k + 127u) / 255u;
      const unsigned a = out.alpha ? in[out.colours] : 255u;
      to[0] = spi::OverWhite(c[2], a);
      to[1] = spi::OverWhite(c[1], a);
      to[2] = spi::OverWhite(c[0], a);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i, in += channels, to += 3) {
    if (out.alpha) {
      const unsigned a = in[out.colours];
      to[0] = spi::OverWhite(in[b], a);
      to[1] = spi::OverWhite(in[g], a);
      to[2] = spi::OverWhite(in[0], a);
    } else {
      to[0] = in[b];
      to[1] = in[g];
      to[2] = in[0];
    }
  }
}

// The usual photograph, 8-bit red, green, blue without alpha, is decoded straight into
// the bits (libjxl's row callback costs half as much again as the decode), top row
// first, its rows padded as the bitmap's are; then each row is swapped with its
// mirror from the other end with red and blue exchanged, which makes the bitmap's
// order, bottom row first, blue, green, red. Pair i is rows i and height - 1 - i.
void TurnRowPair(void* opaque, std::uint32_t i, std::size_t) {
  Picture& picture = *static_cast<Picture*>(opaque);
  BYTE* a = picture.Bits() + picture.Stride() * i;
  BYTE* b = picture.Bits() + picture.Stride() * (static_cast<std::size_t>(picture.Height()) - 1 - i);
  const int width = picture.Width();
  if (a == b) {  // the middle row of an odd height
    for (int x = 0; x < width; ++x, a += 3) std::swap(a[0], a[2]);
    return;
  }
  for (int x = 0; x < width; ++x, a += 3, b += 3) {
    const BYTE r = a[0], g = a[1], blue = a[2];
    a[0] = b[2];
    a[1] = b[1];
    a[2] = b[0];
    b[0] = blue;
    b[1] = g;
    b[2] = r;
  }
}

JxlParallelRetCode NoThreadInit(void*, std::size_t) { return 0; }

// The pairs on the decoder's threads, or on this one when it has none.
void TurnRows(Picture& picture, void* runner) {
  const std::uint32_t pairs = static_cast<std::uint32_t>(picture.Height() + 1) / 2;
  if (runner && JxlThreadParallelRunner(runner, &picture, NoThreadInit, TurnRowPair, 0, pairs) == 0) return;
  for (std::uint32_t i = 0; i < pairs; ++i) TurnRowPair(&picture, i, 0);
}

// sRGB (or its grey), for pictures stored in XYB.
JxlColorEncoding Srgb(bool grey) {
  JxlColorEncoding c = {};
  c.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  c.white_point = JXL_WHITE_POINT_D65;
  c.primaries = JXL_PRIMARIES_SRGB;
  c.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  c.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return c;
}

// Checks the size of every layer of the frames that make the first picture shown,
// from their headers, before any of them is decoded (libjxl bounds frames only in
// its fuzzing builds: an 8 x 8 picture may hold a 12000 x 12000 frame). A pass over
// the headers alone: with no pixels asked for, the decoder skips the frames' data.
// kNoMemory for a layer past the bound or far larger than the picture; otherwise kOk,
// and the decode itself answers for whatever else is wrong with the file.
int CheckFrames(const BYTE* data, std::size_t size) {
  DecoderPtr decoder(JxlDecoderCreate(&kMemory));
  if (!decoder) return spi::kNoMemory;
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      JxlDecoderSetCoalescing(decoder.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS)
    return spi::kInternalError;
  JxlDecoderCloseInput(decoder.get());
  JxlBasicInfo basic = {};
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        if (JxlDecoderGetBasicInfo(decoder.get(), &basic) != JXL_DEC_SUCCESS) return spi::kOk;
        break;
      case JXL_DEC_FRAME: {
        JxlFrameHeader header;
        if (JxlDecoderGetFrameHeader(decoder.get(), &header) != JXL_DEC_SUCCESS) return spi::kOk;
        const JxlLayerInfo& layer = header.layer_info;
        if (layer.xsize > LayerSideLimit(basic.xsize) || layer.ysize > LayerSideLimit(basic.ysize) ||
            !spi::FitsBound(layer.xsize, layer.ysize))
          return spi::kNoMemory;
        // The first picture is complete with its last layer: the last of the file, or
        // one shown for a while.
        if (header.is_last || (basic.have_animation && header.duration > 0)) return spi::kOk;
        break;
      }
      default:  // the end, an error, or the file ends before its first picture does
        return spi::kOk;
    }
  }
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  std::unique_ptr<BYTE[]> storage;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  int r = source.ReadAll(storage, &data, &size);
  if (r != spi::kOk) return r;
  if (!Recognises(data, size)) return spi::kUnknownFormat;

  r = CheckFrames(data, size);
  if (r != spi::kOk) return r;

  DecoderPtr decoder(JxlDecoderCreate(&kMemory));
  if (!decoder) return spi::kNoMemory;
  // No more threads than the picture has groups to share out: a small picture is
  // decoded on the calling thread alone, without starting any.
  JxlBasicInfo head = {};
  std::uint64_t threads = 0;
  if (ReadBasicInfo(data, size, true, &head) == spi::kOk)
    threads = std::min<std::uint64_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(),
                                      std::uint64_t{(head.xsize + kGroupSize - 1) / kGroupSize} *
                                          ((head.ysize + kGroupSize - 1) / kGroupSize));
  std::unique_ptr<void, RunnerDeleter> runner;
  if (threads > 1) {
    runner.reset(JxlThreadParallelRunnerCreate(&kMemory, static_cast<std::size_t>(threads)));
    if (!runner) return spi::kNoMemory;
    if (JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
      return spi::kInternalError;
  }
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
    return spi::kInternalError;

  JxlBasicInfo basic = {};
  Output out = {&picture, 3, false, false};
  JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool straight = false;  // 8-bit colour without alpha: decoded into the bits
  // With a black channel: the colour samples and the black ones, whole, combined when
  // the frame is complete.
  int blackIndex = -1;
  std::unique_ptr<BYTE[]> colourSamples, blackSamples;
  const int steps = static_cast<int>((size + kStep - 1) / kStep);
  if (progress.Stop(0, steps)) return spi::kStopped;
  std::size_t given = size > kStep ? kStep : size;  // bytes handed to the decoder so far
  if (JxlDecoderSetInput(decoder.get(), data, given) != JXL_DEC_SUCCESS) return spi::kInternalError;
  if (given == size) JxlDecoderCloseInput(decoder.get());
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    switch (status) {
      case JXL_DEC_NEED_MORE_INPUT: {
        if (given == size) return spi::kBrokenData;  // the file ends early
        if (progress.Stop(static_cast<int>(given / kStep), steps)) return spi::kStopped;
        // What the decoder has not used yet comes again, followed by the next step.
        const std::size_t begin = given - JxlDecoderReleaseInput(decoder.get());
        given = size - given > kStep ? given + kStep : size;
        if (JxlDecoderSetInput(decoder.get(), data + begin, given - begin) != JXL_DEC_SUCCESS)
          return spi::kInternalError;
        if (given == size) JxlDecoderCloseInput(decoder.get());
        break;
      }
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(decoder.get(), &basic) != JXL_DEC_SUCCESS) return spi::kBrokenData;
        std::uint32_t width, height;
        ShownSize(basic, &width, &height);
        // Checked here, before the decoder allocates anything of the picture's size.
        r = picture.Create(width, height, 24);
        if (r != spi::kOk) return r;
        out.colours = basic.num_color_channels == 1 ? 1 : 3;
        out.alpha = basic.alpha_bits > 0;
        out.wide = basic.bits_per_sample > 8 || basic.exponent_bits_per_sample > 0;
        format.num_channels = static_cast<std::uint32_t>(out.colours + (out.alpha ? 1 : 0));
        format.data_type = out.wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
        for (std::uint32_t i = 0; i < basic.num_extra_channels; ++i) {
          JxlExtraChannelInfo extra;
          if (JxlDecoderGetExtraChannelInfo(decoder.get(), i, &extra) != JXL_DEC_SUCCESS) return spi::kBrokenData;
          if (extra.type == JXL_CHANNEL_BLACK && blackIndex < 0) blackIndex = static_cast<int>(i);
        }
        straight = out.colours == 3 && !out.alpha && !out.wide && blackIndex < 0;
        break;
      }
      case JXL_DEC_COLOR_ENCODING:
        if (!basic.uses_original_profile) {
          const JxlColorEncoding srgb = Srgb(out.colours == 1);
          if (JxlDecoderSetPreferredColorProfile(decoder.get(), &srgb) != JXL_DEC_SUCCESS) return spi::kBrokenData;
        }
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (straight) {
          // Rows padded to four bytes, as the bitmap's are.
          const JxlPixelFormat rows = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
          std::size_t needed = 0;
          if (JxlDecoderImageOutBufferSize(decoder.get(), &rows, &needed) != JXL_DEC_SUCCESS ||
              needed > picture.Stride() * static_cast<std::size_t>(picture.Height()) ||
              JxlDecoderSetImageOutBuffer(decoder.get(), &rows, picture.Bits(), needed) != JXL_DEC_SUCCESS)
            return spi::kBrokenData;
        } else if (blackIndex >= 0) {
          const JxlPixelFormat one = {1, format.data_type, JXL_NATIVE_ENDIAN, 0};
          std::size_t colourBytes = 0, blackBytes = 0;
          if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &colourBytes) != JXL_DEC_SUCCESS ||
              JxlDecoderExtraChannelBufferSize(decoder.get(), &one, &blackBytes, blackIndex) != JXL_DEC_SUCCESS)
            return spi::kBrokenData;
          const std::size_t pixels = static_cast<std::size_t>(picture.Width()) * picture.Height();
          const std::size_t sample = out.wide ? 2 : 1;
          if (colourBytes != pixels * format.num_channels * sample || blackBytes != pixels * sample)
            return spi::kBrokenData;
          colourSamples.reset(new (std::nothrow) BYTE[colourBytes]);
          blackSamples.reset(new (std::nothrow) BYTE[blackBytes]);
          if (!colourSamples || !blackSamples) return spi::kNoMemory;
          if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, colourSamples.get(), colourBytes) != JXL_DEC_SUCCESS ||
              JxlDecoderSetExtraChannelBuffer(decoder.get(), &one, blackSamples.get(), blackBytes, blackIndex) !=
                  JXL_DEC_SUCCESS)
            return spi::kBrokenData;
          out.black = blackSamples.get();
        } else if (JxlDecoderSetImageOutCallback(decoder.get(), &format, TakeRow, &out) != JXL_DEC_SUCCESS) {
          return spi::kBrokenData;
        }
        break;
      case JXL_DEC_FULL_IMAGE:
        // The first frame (of an animation, as it is shown) is the picture.
        if (straight) TurnRows(picture, runner.get());
        if (out.black) {
          const std::size_t row = static_cast<std::size_t>(picture.Width()) * format.num_channels * (out.wide ? 2 : 1);
          for (int y = 0; y < picture.Height(); ++y)
            TakeRow(&out, 0, static_cast<std::size_t>(y), static_cast<std::size_t>(picture.Width()),
                    colourSamples.get() + row * y);
        }
        return progress.Stop(steps, steps) ? spi::kStopped : spi::kOk;
      case JXL_DEC_SUCCESS:  // the stream ended without a frame
      case JXL_DEC_ERROR:
      default:
        return spi::kBrokenData;
    }
  }
}

constexpr const char* kFilters[] = {"*.jxl", "JPEG XL picture"};

}  // namespace

const spi::Format spi::kFormat = {
    "Milaro JPEG XL plug-in " MILARO_VERSION_TEXT " (libjxl)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
};
