// AVIF through libavif (with dav1d): see avif_sequence.h.
//
// YCbCr becomes RGB by libavif's own conversion, never libyuv's: each sample is taken
// to floating point with the matrix and the range the file names (limited-range and
// deep samples expanded exactly, grey included) and rounded once to 8 bits; 4:2:0 and
// 4:2:2 chroma is upsampled bilinearly. Alpha comes back straight (a premultiplied
// picture is divided back) and is composited over white, as the program shows PNG
// files. The crop, rotation and mirror the file names are applied, in that order, as
// libheif applies them to the still pictures.
#include "spi/avif_sequence.h"

#ifdef MILARO_HAVE_AVIF
#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <new>
#include <thread>

namespace spi::avif {
namespace {

// The largest blocks an AV1 picture is coded in: a coded picture may pass the picture's
// size by less than one.
constexpr std::uint32_t kBlock = 128;
// The longest side a picture may have, as libheif's limit.
constexpr std::uint32_t kLongestSide = 32768;
// Frames the decoder keeps from one file (a sequence's sample table).
constexpr std::uint32_t kMostFrames = 1u << 20;

// An ISO base media file whose file type names AVIF (still or sequence).
bool IsAvif(const BYTE* data, std::size_t size) {
  const avifROData input = {data, size};
  return avifPeekCompatibleFileType(&input) == AVIF_TRUE;
}

int ResultOf(avifResult r) {
  switch (r) {
    case AVIF_RESULT_OK:
      return kOk;
    case AVIF_RESULT_OUT_OF_MEMORY:
      return kNoMemory;
    case AVIF_RESULT_INVALID_FTYP:
      return kUnknownFormat;
    default:
      return kBrokenData;
  }
}

// The picture's area after its clean aperture (the whole picture without one).
bool CropOf(const avifImage& image, avifCropRect* crop) {
  *crop = {0, 0, image.width, image.height};
  if (!(image.transformFlags & AVIF_TRANSFORM_CLAP)) return true;
  avifDiagnostics diagnostics;
  avifDiagnosticsClearError(&diagnostics);
  return avifCropRectConvertCleanApertureBox(crop, &image.clap, image.width, image.height, image.yuvFormat,
                                             &diagnostics) == AVIF_TRUE &&
         crop->width > 0 && crop->height > 0;
}

int Quarter(const avifImage& image) { return image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle & 3 : 0; }

// Frame rows top row first, blue, green, red (and alpha) of 8 bits.
struct Rows {
  BYTE* pixels;
  std::size_t stride;
  int channels;
  const BYTE* At(std::uint32_t x, std::uint32_t y) const { return pixels + stride * y + std::size_t{x} * channels; }
};

inline void Put(const BYTE* in, bool alpha, BYTE* out) {
  if (alpha) {
    out[0] = OverWhite(in[0], in[3]);
    out[1] = OverWhite(in[1], in[3]);
    out[2] = OverWhite(in[2], in[3]);
  } else {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

}  // namespace

Sequence::~Sequence() {
  if (m_decoder) avifDecoderDestroy(m_decoder);
}

int Sequence::Open(const BYTE* data, std::size_t size) {
  if (!IsAvif(data, size)) return kUnknownFormat;
  m_decoder = avifDecoderCreate();
  if (!m_decoder) return kNoMemory;
  const unsigned cores = std::thread::hardware_concurrency();
  m_decoder->maxThreads = static_cast<int>(std::clamp(cores, 1u, 64u));
  // dav1d is the AV1 decoder of every build. The decoder refuses any picture (coded
  // frames included) of more pixels than the limit below, and any side past 32768.
  m_decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
  // libavif takes no limit above its default of 16384 x 16384 pixels: a larger
  // sequence is refused, where the readers' bound would allow some 700 MP.
  m_decoder->imageSizeLimit =
      static_cast<std::uint32_t>(std::min<std::int64_t>(kMaxPictureBytes / 3, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  m_decoder->imageDimensionLimit = kLongestSide;
  m_decoder->imageCountLimit = kMostFrames;
  m_decoder->ignoreExif = AVIF_TRUE;
  m_decoder->ignoreXMP = AVIF_TRUE;
  int r = ResultOf(avifDecoderSetIOMemory(m_decoder, data, size));
  if (r != kOk) return r;
  r = ResultOf(avifDecoderParse(m_decoder));
  if (r != kOk) return r == kUnknownFormat ? kBrokenData : r;
  const avifImage& image = *m_decoder->image;
  if (image.width == 0 || image.height == 0 || m_decoder->imageCount < 1) return kBrokenData;
  if (!FitsBound(image.width, image.height)) return kNoMemory;
  // A coded frame may pass the picture only by what its blocks round it up to: the
  // decoder's own limit is made that tight before any frame is decoded (it makes its
  // AV1 decoder again, with the new limit, on the next frame).
  const std::uint64_t codedMost = std::uint64_t{(image.width + kBlock - 1) / kBlock * kBlock} *
                                  ((image.height + kBlock - 1) / kBlock * kBlock);
  if (codedMost < m_decoder->imageSizeLimit) {
    m_decoder->imageSizeLimit = static_cast<std::uint32_t>(codedMost);
    r = ResultOf(avifDecoderReset(m_decoder));
    if (r != kOk) return r;
  }
  // (The reset makes the decoder's picture again: its properties are read afresh.)
  const avifImage& parsed = *m_decoder->image;
  avifCropRect crop;
  if (!CropOf(parsed, &crop)) return kBrokenData;
  const bool turned = Quarter(parsed) % 2 == 1;
  m_width = static_cast<int>(turned ? crop.height : crop.width);
  m_height = static_cast<int>(turned ? crop.width : crop.height);
  return kOk;
}

int Sequence::FrameCount() const { return m_decoder ? m_decoder->imageCount : 0; }

int Sequence::Decode(int index, Picture& picture, Progress& progress) {
  if (!m_decoder || index < 0 || index >= m_decoder->imageCount) return kInternalError;
  if (progress.Stop(0, m_height)) return kStopped;
  // The picture is made first, so that a picture past the bound is refused before any
  // of it is decoded.
  int r = picture.Create(m_width, m_height, 24);
  if (r != kOk) return r;
  r = ResultOf(avifDecoderNthImage(m_decoder, static_cast<std::uint32_t>(index)));
  if (r != kOk) return r == kUnknownFormat ? kBrokenData : r;
  avifImage& image = *m_decoder->image;
  // Every frame has the size the file gave; anything else is a damaged file.
  avifCropRect crop;
  if (!CropOf(image, &crop)) return kBrokenData;
  const int quarter = Quarter(image);
  const bool turned = quarter % 2 == 1;
  if (static_cast<int>(turned ? crop.height : crop.width) != m_width ||
      static_cast<int>(turned ? crop.width : crop.height) != m_height || !image.yuvPlanes[AVIF_CHAN_Y])
    return kBrokenData;

  const bool alpha = image.alphaPlane != nullptr;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.depth = 8;
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BILINEAR;
  rgb.avoidLibYUV = AVIF_TRUE;
  rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
  rgb.alphaPremultiplied = AVIF_FALSE;
  const bool plain = !alpha && quarter == 0 && !(image.transformFlags & AVIF_TRANSFORM_IMIR) &&
                     crop.width == image.width && crop.height == image.height;
  if (plain) {
    // The usual picture is converted straight into the bits, top row first, and the
    // rows are then put in the bitmap's order, bottom row first.
    rgb.pixels = picture.Bits();
    rgb.rowBytes = static_cast<std::uint32_t>(picture.Stride());
    r = ResultOf(avifImageYUVToRGB(&image, &rgb));
    if (r != kOk) return r == kUnknownFormat ? kBrokenData : r;
    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[picture.Stride()]);
    if (!row) return kNoMemory;
    for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
      BYTE* a = picture.Bits() + picture.Stride() * top;
      BYTE* b = picture.Bits() + picture.Stride() * bottom;
      std::copy(a, a + picture.Stride(), row.get());
      std::copy(b, b + picture.Stride(), a);
      std::copy(row.get(), row.get() + picture.Stride(), b);
    }
    return progress.Stop(m_height, m_height) ? kStopped : kOk;
  }

  const int channels = alpha ? 4 : 3;
  const std::size_t stride = std::size_t{image.width} * channels;
  std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[stride * image.height]);
  if (!pixels) return kNoMemory;
  rgb.pixels = pixels.get();
  rgb.rowBytes = static_cast<std::uint32_t>(stride);
  r = ResultOf(avifImageYUVToRGB(&image, &rgb));
  if (r != kOk) return r == kUnknownFormat ? kBrokenData : r;
  const Rows rows = {pixels.get(), stride, channels};
  // Each shown pixel from its place in the crop: the mirror undone, then the rotation
  // (anti-clockwise quarter turns).
  const bool mirrored = (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0;
  const bool leftRight = mirrored && image.imir.mode == 1;
  const bool topBottom = mirrored && image.imir.mode == 0;
  const std::uint32_t w = static_cast<std::uint32_t>(m_width), h = static_cast<std::uint32_t>(m_height);
  for (std::uint32_t y = 0; y < h; ++y) {
    BYTE* out = picture.Row(static_cast<int>(y));
    const std::uint32_t ry = topBottom ? h - 1 - y : y;
    for (std::uint32_t x = 0; x < w; ++x, out += 3) {
      const std::uint32_t rx = leftRight ? w - 1 - x : x;
      std::uint32_t cx = rx, cy = ry;
      if (quarter == 1) {
        cx = crop.width - 1 - ry;
        cy = rx;
      } else if (quarter == 2) {
        cx = crop.width - 1 - rx;
        cy = crop.height - 1 - ry;
      } else if (quarter == 3) {
        cx = ry;
        cy = crop.height - 1 - rx;
      }
      Put(rows.At(crop.x + cx, crop.y + cy), alpha, out);
    }
  }
  return progress.Stop(m_height, m_height) ? kStopped : kOk;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  std::unique_ptr<BYTE[]> storage;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  int r = source.ReadAll(storage, &data, &size);
  if (r != kOk) return r;
  Sequence sequence;
  r = sequence.Open(data, size);
  if (r != kOk) return r;
  info->width = sequence.Width();
  info->height = sequence.Height();
  info->colorDepth = 24;
  return kOk;
}

int DecodeFirstFrame(Source& source, Picture& picture, Progress& progress) {
  std::unique_ptr<BYTE[]> storage;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  int r = source.ReadAll(storage, &data, &size);
  if (r != kOk) return r;
  Sequence sequence;
  r = sequence.Open(data, size);
  if (r != kOk) return r;
  return sequence.Decode(0, picture, progress);
}

namespace {

// The format's own entry points, tried first.
int (*g_getInfo)(Source&, SpiPictureInfo*) = nullptr;
int (*g_decode)(Source&, Picture&, Progress&) = nullptr;

// Whether a refusal of the format's own is one libavif may answer: a file it saw as
// damaged or foreign, whose first bytes say AVIF.
bool Refused(int r, Source& source) {
  if (r != kBrokenData && r != kUnknownFormat) return false;
  BYTE head[256] = {};
  std::size_t got = 0;
  return source.ReadAt(0, head, sizeof head, &got) && IsAvif(head, got);
}

int InfoOrSequence(Source& source, SpiPictureInfo* info) {
  const int r = g_getInfo(source, info);
  return Refused(r, source) ? GetInfo(source, info) : r;
}

int DecodeOrSequence(Source& source, Picture& picture, Progress& progress) {
  const int r = g_decode(source, picture, progress);
  return Refused(r, source) ? DecodeFirstFrame(source, picture, progress) : r;
}

}  // namespace

Format WithSequences(const Format& format) {
  g_getInfo = format.getInfo;
  g_decode = format.decode;
  Format with = format;
  with.getInfo = InfoOrSequence;
  with.decode = DecodeOrSequence;
  return with;
}

}  // namespace spi::avif

#else  // a build without libavif: the format as it is

namespace spi::avif {

Sequence::~Sequence() = default;
int Sequence::Open(const BYTE*, std::size_t) { return kUnknownFormat; }
int Sequence::FrameCount() const { return 0; }
int Sequence::Decode(int, Picture&, Progress&) { return kInternalError; }
int GetInfo(Source&, SpiPictureInfo*) { return kUnknownFormat; }
int DecodeFirstFrame(Source&, Picture&, Progress&) { return kUnknownFormat; }
Format WithSequences(const Format& format) { return format; }

}  // namespace spi::avif

#endif
