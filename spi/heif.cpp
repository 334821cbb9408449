// Milaro's HEIF plug-in (libheif, with libde265 for HEVC and dav1d for AV1): the
// primary picture of a HEIC, HEIF or AVIF file.
//
// libheif applies the file's transformations (clean aperture, rotation, mirror) and
// puts a grid picture's tiles together; it turns YCbCr into RGB with the matrix the
// file names (an ICC profile is not applied: the samples are the file's own, as the
// program shows every other format). Grey comes back as RGB. Samples of 10 and 12 bits
// are reduced to 8 with rounding, as the PNG reader reduces 16-bit samples; alpha is
// composited over white, as the program shows PNG files.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "spi/avif_sequence.h"
#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

// Rows converted between two calls of the progress callback.
constexpr int kBandRows = 256;
// The largest blocks coded pictures are made of (AV1's superblocks; HEVC's are 64), and
// libheif's own limit on a picture's side.
constexpr std::int64_t kBlock = 128;
constexpr std::int64_t kLibraryLimit = 32768;

// The brands of the files libheif reads: HEVC pictures and sequences, AV1 ones, and the
// brands of the common image file format that either may carry.
constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                   "mif1", "msf1", "avif", "avis", "mif2", "miaf"};

bool KnownBrand(const BYTE* brand) {
  for (const char* b : kBrands)
    if (std::memcmp(brand, b, 4) == 0) return true;
  return false;
}

// An ISO base media file whose file-type box names a HEIF brand, as its major brand or
// among the compatible ones that fit in the bytes given.
bool Recognises(const BYTE* head, std::size_t size) {
  if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const std::uint32_t boxSize = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                std::uint32_t{head[2]} << 8 | head[3];
  if (boxSize < 16) return false;
  if (KnownBrand(head + 8)) return true;
  const std::size_t end = std::min<std::size_t>(boxSize, size);
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (KnownBrand(head + at)) return true;
  return false;
}

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

int ErrorResult(const heif_error& error) {
  if (error.code == heif_error_Ok) return spi::kOk;
  if (error.code == heif_error_Memory_allocation_error) return spi::kNoMemory;
  if (error.code == heif_error_Unsupported_filetype) return spi::kUnknownFormat;
  return spi::kBrokenData;
}

// The whole input read and parsed, and its primary picture's handle.
struct File {
  std::unique_ptr<BYTE[]> storage;
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> handle;
  int width = 0;  // as shown: after the transformations
  int height = 0;
  bool alpha = false;
  int bits = 8;  // of the luma samples
};

// The bytes of the largest buffer the decode makes: the interleaved RGB(A) picture,
// one or two bytes a sample. It is held to the readers' bound as the picture is.
bool DecodeFitsBound(const File& file) {
  const std::int64_t samples = file.alpha ? 4 : 3;
  const std::int64_t bytes = file.bits > 8 ? 2 : 1;
  return spi::FitsBound(file.width, file.height) &&
         std::int64_t{file.width} * file.height * samples * bytes <= spi::kMaxPictureBytes;
}

int Open(Source& source, File* file) {
  BYTE head[16] = {};
  std::size_t got = 0;
  if (!source.ReadAt(0, head, sizeof head, &got)) return spi::kReadError;
  if (!Recognises(head, got)) return spi::kUnknownFormat;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  int r = source.ReadAll(file->storage, &data, &size);
  if (r != spi::kOk) return r;
  file->context.reset(heif_context_alloc());
  if (!file->context) return spi::kNoMemory;
  r = ErrorResult(heif_context_read_from_memory_without_copy(file->context.get(), data, size, nullptr));
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  heif_image_handle* handle = nullptr;
  r = ErrorResult(heif_context_get_primary_image_handle(file->context.get(), &handle));
  file->handle.reset(handle);
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  file->width = heif_image_handle_get_width(handle);
  file->height = heif_image_handle_get_height(handle);
  file->alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  file->bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  if (file->width <= 0 || file->height <= 0 || file->bits <= 0 || file->bits > 16) return spi::kBrokenData;
  if (!DecodeFitsBound(*file)) return spi::kNoMemory;
  // A grid's or an overlay's canvas has the size of its picture before the
  // transformations (its 'ispe'), but libheif takes it from the grid's own data and
  // allocates it before decoding a tile: a damaged file makes a canvas of up to
  // 32767 pixels a side whatever its picture says. So no side of the canvas, nor of
  // a coded picture (the codec's blocks of up to 128 pixels round it up), may pass
  // the picture's longer side rounded up to those blocks; nor libheif's own limit.
  const int ispeWidth = heif_image_handle_get_ispe_width(handle);
  const int ispeHeight = heif_image_handle_get_ispe_height(handle);
  if (ispeWidth < 0 || ispeHeight < 0) return spi::kBrokenData;
  const std::int64_t longest = std::max({file->width, file->height, ispeWidth, ispeHeight});
  const std::int64_t limit = (longest + kBlock - 1) / kBlock * kBlock + 1;
  if (limit < kLibraryLimit) heif_context_set_maximum_image_size_limit(file->context.get(), static_cast<int>(limit));
  return spi::kOk;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  File file;
  const int r = Open(source, &file);
  if (r != spi::kOk) return r;
  info->width = file.width;
  info->height = file.height;
  info->colorDepth = 24;
  return spi::kOk;
}

// A sample of `bits` bits (little-endian, two bytes) reduced to 8 with rounding.
inline unsigned Reduce(const BYTE* p, unsigned max) {
  const unsigned v = std::min<unsigned>(p[0] | p[1] << 8, max);
  return (v * 255u + max / 2) / max;
}

// Blue, green, red over white from red, green, blue(, alpha) samples of `bytes` bytes.
void ConvertRow(const BYTE* in, int width, bool alpha, bool premultiplied, int bits, BYTE* out) {
  if (!alpha && bits == 8) {  // the usual photograph: the samples swapped only
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  const int samples = alpha ? 4 : 3;
  const unsigned max = (1u << bits) - 1;
  for (int x = 0; x < width; ++x, out += 3) {
    unsigned c[4];
    if (bits > 8) {
      for (int i = 0; i < samples; ++i) c[i] = Reduce(in + 2 * i, max);
      in += 2 * samples;
    } else {
      for (int i = 0; i < samples; ++i) c[i] = in[i];
      in += samples;
    }
    if (!alpha) {
      out[0] = static_cast<BYTE>(c[2]);
      out[1] = static_cast<BYTE>(c[1]);
      out[2] = static_cast<BYTE>(c[0]);
    } else if (premultiplied) {
      // Over white is the colour plus what alpha leaves.
      const unsigned rest = 255u - c[3];
      out[0] = static_cast<BYTE>(std::min(c[2] + rest, 255u));
      out[1] = static_cast<BYTE>(std::min(c[1] + rest, 255u));
      out[2] = static_cast<BYTE>(std::min(c[0] + rest, 255u));
    } else {
      out[0] = spi::OverWhite(c[2], c[3]);
      out[1] = spi::OverWhite(c[1], c[3]);
      out[2] = spi::OverWhite(c[0], c[3]);
    }
  }
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  File file;
  int r = Open(source, &file);
  if (r != spi::kOk) return r;
  if (progress.Stop(0, file.height)) return spi::kStopped;
  // A grid picture's tiles are decoded on as many threads as the machine has cores
  // (dav1d uses them within one AV1 picture too).
  const unsigned cores = std::thread::hardware_concurrency();
  heif_context_set_max_decoding_threads(file.context.get(), static_cast<int>(std::clamp(cores, 1u, 64u)));
  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return spi::kNoMemory;
  options->ignore_transformations = 0;
  const bool deep = file.bits > 8;
  const heif_chroma chroma = deep ? (file.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (file.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  r = ErrorResult(heif_decode_image(file.handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get()));
  std::unique_ptr<heif_image, ImageDeleter> image(decoded);
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  // The decoded size is the one the handle promised; anything else is a damaged file.
  if (heif_image_get_width(decoded, heif_channel_interleaved) != file.width ||
      heif_image_get_height(decoded, heif_channel_interleaved) != file.height)
    return spi::kBrokenData;
  int bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
  if (!deep) bits = 8;
  if (bits < 8 || bits > 16 || (deep && bits == 8)) return spi::kBrokenData;
  int stride = 0;
  const BYTE* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const std::size_t rowBytes = static_cast<std::size_t>(file.width) * (file.alpha ? 4 : 3) * (deep ? 2 : 1);
  if (!plane || stride < 0 || static_cast<std::size_t>(stride) < rowBytes) return spi::kBrokenData;
  const bool premultiplied = file.alpha && heif_image_is_premultiplied_alpha(decoded);
  r = picture.Create(file.width, file.height, 24);
  if (r != spi::kOk) return r;
  for (int top = 0; top < file.height; top += kBandRows) {
    const int rows = std::min(kBandRows, file.height - top);
    for (int y = top; y < top + rows; ++y)
      ConvertRow(plane + static_cast<std::size_t>(stride) * y, file.width, file.alpha, premultiplied, bits,
                 picture.Row(y));
    if (progress.Stop(top + rows, file.height)) return spi::kStopped;
  }
  return spi::kOk;
}

constexpr const char* kFilters[] = {"*.heic;*.heif;*.avif;*.avifs;*.hif", "HEIF picture (HEIC, AVIF)"};

}  // namespace

// The files libheif refuses (an AVIF image sequence without a still picture, ...) are
// read by libavif, which gives their first frame.
const spi::Format spi::kFormat = spi::avif::WithSequences({
    "Milaro HEIF plug-in " MILARO_VERSION_TEXT " (libheif, libde265, dav1d, libavif)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
});
