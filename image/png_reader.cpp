#include "image/png_reader.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <png.h>

#include "platform/dib_surface.h"
#include "platform/file.h"

namespace {

// Only the chunks that hold the pixels are read (IHDR, PLTE, tRNS, IDAT, IEND):
// gamma, colour space, ICC profile, text and the like are skipped unread. The
// picture is its stored sample values, and a file claiming a huge ancillary chunk
// costs nothing (libpng would otherwise allocate the claimed size before finding
// the file short).
void SkipAncillaryChunks(png_structp png) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

// Plain data handed to the decoding function; nothing in it needs destruction.
struct PngJob {
  std::FILE* file;
  CDibImage* dib;  // the buffer that receives the picture (its memory reused)
  const std::atomic<bool>* cancel;  // may be null
  int width;
  int height;
};

bool Cancelled(const PngJob* job) { return job->cancel && job->cancel->load(std::memory_order_relaxed); }

// libpng's reads from the file, as its own stdio reads, and a raised cancel stops them
// as an error does: libpng reads the header and skips ancillary chunks without asking.
void ReadFromFile(png_structp png, png_bytep data, std::size_t length) {
  const auto* job = static_cast<const PngJob*>(png_get_io_ptr(png));
  if (Cancelled(job)) png_error(png, "cancelled");
  if (std::fread(data, 1, length, job->file) != length) png_error(png, "Read Error");
}

// Asks libpng for 8-bit red, green, blue rows of the stored sample values: palettes
// and grey expanded, 16-bit samples scaled to 8 bits, transparent pixels composited
// over white. No gamma or colour-space conversion: with the gamma chunks skipped
// libpng sees neither a file nor a screen gamma, and composites on the samples as
// they are (8-bit files in 8 bits, 16-bit ones in 16 bits before the scaling).
void RequestRgb24(png_structp png, png_infop info, int bitDepth, int colorType) {
  png_set_expand(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_color_16 white = {0, 255, 255, 255, 255};
    png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 0);
  }
}

// Red, green, blue to blue, green, red in place, while the row is still in the
// cache (measured cheaper than libpng's own png_set_bgr).
void SwapRedBlue(BYTE* row, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const BYTE red = row[3 * i];
    row[3 * i] = row[3 * i + 2];
    row[3 * i + 2] = red;
  }
}

// Decodes job->file into job->dib. libpng's errors jump back into this function,
// so it holds no object with a destructor. libpng writes the rows straight into the
// buffer (an interlaced file passes over every row once per pass); each row has red
// and blue swapped once its last pass is done.
BOOL DecodePng(PngJob* job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return FALSE;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return FALSE;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return FALSE;
  }
  SkipAncillaryChunks(png);
  png_set_read_fn(png, job, ReadFromFile);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);

  // The size is checked before anything is allocated for the picture.
  const std::int64_t stride = DibStride(width, 24);
  if (width == 0 || height == 0 || stride * height > platform::kMaxDibBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return FALSE;
  }

  RequestRgb24(png, info, bitDepth, colorType);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 3) {
    png_destroy_read_struct(&png, &info, nullptr);
    return FALSE;
  }

  if (!job->dib->CreateReusing(static_cast<int>(width), static_cast<int>(height), 24)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return FALSE;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % 16 == 0 && Cancelled(job)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return FALSE;
      }
      BYTE* row = job->dib->GetPixelAddress(0, static_cast<int>(y));
      png_read_row(png, row, nullptr);
      if (pass == passes - 1) SwapRedBlue(row, width);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  job->width = static_cast<int>(width);
  job->height = static_cast<int>(height);
  return TRUE;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

BOOL ReadPngInto(const char* path, CDibImage& target, int& width, int& height,
                 const std::atomic<bool>* cancel) {
  if (!path) return FALSE;
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFileStream(path));
  if (!file) return FALSE;
  PngJob job{file.get(), &target, cancel, 0, 0};
  if (!DecodePng(&job)) return FALSE;
  width = job.width;
  height = job.height;
  return TRUE;
}
