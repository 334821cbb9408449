// Milaro's TIFF plug-in (libtiff): the first page of a file.
//
// A palette picture of 1, 2, 4 or 8 bits stored top row first comes back as 8 bits
// with its palette, read from its strips or tiles; 8-bit RGB or grey in strips, top
// row first, is read row by row as it is stored. Everything else libtiff's RGBA
// interface reads (grey, RGB, CMYK, YCbCr, 1 to 16 bits, strips or tiles, any
// orientation, every codec the library was built with) comes back as 24 bits, read in
// bands of whole strips or tiles; alpha is composited over white, as the program shows
// PNG files.
#include <tiffio.h>

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

// Bands of the RGBA reader are whole strips or tiles, at least this many rows.
constexpr std::uint32_t kBandRows = 64;

bool Recognises(const BYTE* head, std::size_t size) {
  if (size < 4) return false;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  return (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
         (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
}

// ---- libtiff's input: the Source ----------------------------------------------

// Reads go to the Source; a whole input in memory (`data`) is also handed to libtiff
// as a mapping, which it reads in place.
struct Input {
  Source* source;
  std::uint64_t position;
  const BYTE* data = nullptr;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  auto* input = static_cast<Input*>(handle);
  if (count < 0) return -1;
  std::size_t got = 0;
  if (!input->source->ReadAt(input->position, out, static_cast<std::size_t>(count), &got)) return -1;
  input->position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* input = static_cast<Input*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = input->position;
  if (whence == SEEK_END) base = input->source->Size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  input->position = base + offset;
  return input->position;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<Input*>(handle)->source->Size(); }

int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* input = static_cast<Input*>(handle);
  if (!input->data) return 0;
  *base = const_cast<BYTE*>(input->data);
  *size = input->source->Size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages are not shown anywhere: the result code says what happened.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Opens the input at its first directory, with no single allocation of libtiff's
// larger than the bound of the program's readers.
int Open(Input& input, TiffPtr* tif) {
  BYTE head[4];
  std::size_t got = 0;
  if (!input.source->ReadAt(0, head, sizeof head, &got)) return spi::kReadError;
  if (!Recognises(head, got)) return spi::kUnknownFormat;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return spi::kNoMemory;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(spi::kMaxPictureBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  tif->reset(TIFFClientOpenExt("picture", "r", &input, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  return *tif ? spi::kOk : spi::kBrokenData;
}

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t samples = 1;
  bool palette = false;  // read as 8 bits with the palette
  bool plain = false;    // 8-bit RGB or grey in strips, top row first: rows read as they are
};

Layout ReadLayout(TIFF* tif) {
  Layout layout;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  std::uint16_t photometric = 0, samples = 1, format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  std::uint16_t *red, *green, *blue;
  const int b = layout.bitsPerSample;
  layout.samples = samples;
  const bool upright = format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT;
  layout.palette = upright && photometric == PHOTOMETRIC_PALETTE && samples == 1 &&
                   (b == 1 || b == 2 || b == 4 || b == 8) && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  layout.plain = upright && b == 8 && !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG &&
                 ((photometric == PHOTOMETRIC_RGB && samples == 3) || (photometric == PHOTOMETRIC_MINISBLACK && samples == 1));
  return layout;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  Input input{&source, 0, source.Memory()};
  TiffPtr tif;
  const int r = Open(input, &tif);
  if (r != spi::kOk) return r;
  const Layout layout = ReadLayout(tif.get());
  if (!spi::FitsBound(layout.width, layout.height)) return spi::kNoMemory;
  info->width = static_cast<LONG>(layout.width);
  info->height = static_cast<LONG>(layout.height);
  info->colorDepth = layout.palette ? 8 : 24;
  float x = 0, y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit != RESUNIT_NONE && TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &x) &&
      TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &y)) {
    const float perInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    auto density = [&](float v) { v *= perInch; return static_cast<WORD>(v > 0 && v < 65535 ? v + 0.5f : 0); };
    info->x_density = density(x);
    info->y_density = density(y);
  }
  return spi::kOk;
}

// ---- Palette pictures -----------------------------------------------------------

// The palette as libtiff's RGBA reader takes it: 16-bit entries keep their high byte,
// unless every entry is below 256 (a map written with 8-bit values).
void ReadPalette(TIFF* tif, int bits, RGBQUAD* palette) {
  std::uint16_t *red, *green, *blue;
  TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
  const int n = 1 << bits;
  bool eightBit = true;
  for (int i = 0; i < n; ++i) eightBit = eightBit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
  const int shift = eightBit ? 0 : 8;
  for (int i = 0; i < n; ++i) {
    palette[i].rgbRed = static_cast<BYTE>(red[i] >> shift);
    palette[i].rgbGreen = static_cast<BYTE>(green[i] >> shift);
    palette[i].rgbBlue = static_cast<BYTE>(blue[i] >> shift);
  }
}

// Samples of `bits` bits, first in the high bits of a byte, to one index a byte.
void Unpack(const BYTE* in, int bits, std::uint32_t count, BYTE* out) {
  if (bits == 8) {
    std::memcpy(out, in, count);
    return;
  }
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const int shift = 8 - bits * (1 + static_cast<int>(i % perByte));
    out[i] = static_cast<BYTE>((in[i / perByte] >> shift) & mask);
  }
}

int DecodePalette(TIFF* tif, const Layout& layout, Picture& picture, Progress& progress) {
  int r = picture.Create(layout.width, layout.height, 8);
  if (r != spi::kOk) return r;
  ReadPalette(tif, layout.bitsPerSample, picture.Palette());
  const int bits = layout.bitsPerSample;
  const bool tiled = TIFFIsTiled(tif);
  std::uint32_t blockWidth = layout.width, blockHeight = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
  }
  if (blockWidth == 0 || blockHeight == 0) return spi::kBrokenData;
  blockHeight = std::min(blockHeight, layout.height);
  const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const tmsize_t rowBytes = tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif);
  if (blockBytes <= 0 || rowBytes <= 0 || blockBytes > spi::kMaxPictureBytes) return spi::kBrokenData;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[static_cast<std::size_t>(blockBytes)]);
  if (!block) return spi::kNoMemory;
  if (progress.Stop(0, picture.Height())) return spi::kStopped;
  for (std::uint32_t top = 0; top < layout.height; top += blockHeight) {
    const std::uint32_t rows = std::min(blockHeight, layout.height - top);
    for (std::uint32_t left = 0; left < layout.width; left += blockWidth) {
      const std::uint32_t columns = std::min(blockWidth, layout.width - left);
      const tmsize_t need = rowBytes * static_cast<tmsize_t>(rows);
      const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), block.get(),
                                                       blockBytes)
                                 : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), block.get(), need);
      if (got < need) return spi::kBrokenData;
      for (std::uint32_t y = 0; y < rows; ++y)
        Unpack(block.get() + rowBytes * y, bits, columns, picture.Row(static_cast<int>(top + y)) + left);
    }
    if (progress.Stop(static_cast<int>(top + rows), picture.Height())) return spi::kStopped;
  }
  return spi::kOk;
}

// ---- 8-bit RGB and grey in strips ------------------------------------------------

// The rows as decoded, turned into blue, green, red: what the RGBA reader gives for
// these pictures, without its detour through 32-bit pixels.
int DecodePlain(TIFF* tif, const Layout& layout, Picture& picture, Progress& progress) {
  int r = picture.Create(layout.width, layout.height, 24);
  if (r != spi::kOk) return r;
  std::uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::min(std::max<std::uint32_t>(rowsPerStrip, 1), layout.height);
  const tmsize_t stripBytes = TIFFStripSize(tif);
  const tmsize_t rowBytes = TIFFScanlineSize(tif);
  if (stripBytes <= 0 || rowBytes != static_cast<tmsize_t>(layout.width) * layout.samples ||
      stripBytes > spi::kMaxPictureBytes)
    return spi::kBrokenData;
  std::unique_ptr<BYTE[]> strip(new (std::nothrow) BYTE[static_cast<std::size_t>(stripBytes)]);
  if (!strip) return spi::kNoMemory;
  if (progress.Stop(0, picture.Height())) return spi::kStopped;
  for (std::uint32_t top = 0; top < layout.height; top += rowsPerStrip) {
    const std::uint32_t rows = std::min(rowsPerStrip, layout.height - top);
    const tmsize_t need = rowBytes * static_cast<tmsize_t>(rows);
    if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), strip.get(), need) < need) return spi::kBrokenData;
    for (std::uint32_t y = 0; y < rows; ++y) {
      const BYTE* in = strip.get() + rowBytes * y;
      BYTE* out = picture.Row(static_cast<int>(top + y));
      if (layout.samples == 3) {
        for (std::uint32_t x = 0; x < layout.width; ++x, in += 3, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      } else {
        for (std::uint32_t x = 0; x < layout.width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
      }
    }
    if (progress.Stop(static_cast<int>(top + rows), picture.Height())) return spi::kStopped;
  }
  return spi::kOk;
}

// ---- Everything else, through the RGBA reader -------------------------------------

struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

int DecodeRgba(TIFF* tif, const Layout& layout, Picture& picture, Progress& progress) {
  char message[1024] = "";
  if (!TIFFRGBAImageOK(tif, message)) return spi::kBrokenData;
  int r = picture.Create(layout.width, layout.height, 24);
  if (r != spi::kOk) return r;
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) return spi::kBrokenData;
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
  image.req_orientation = ORIENTATION_TOPLEFT;
  // The reader turns a picture stored bottom row first within each band it reads.
  const std::uint16_t o = image.orientation;
  const bool bottomUp = o == ORIENTATION_BOTLEFT || o == ORIENTATION_BOTRIGHT || o == ORIENTATION_LEFTBOT ||
                        o == ORIENTATION_RIGHTBOT;
  std::uint32_t unit = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  if (unit == 0 || unit > layout.height) unit = layout.height;
  const std::uint32_t band = std::min(layout.height, (kBandRows + unit - 1) / unit * unit);
  // The reader premultiplies unassociated alpha, except for 8-bit grey with alpha in
  // one plane, whose pixels it hands over with their alpha as they are.
  const bool straight = image.alpha == EXTRASAMPLE_UNASSALPHA && image.isContig && image.bitspersample == 8 &&
                        image.samplesperpixel == 2 &&
                        (image.photometric == PHOTOMETRIC_MINISBLACK || image.photometric == PHOTOMETRIC_MINISWHITE);
  const std::size_t width = layout.width;
  std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[width * band]);
  if (!raster) return spi::kNoMemory;

  if (progress.Stop(0, picture.Height())) return spi::kStopped;
  for (std::uint32_t row = 0; row < layout.height; row += band) {
    const std::uint32_t rows = std::min(band, layout.height - row);
    image.row_offset = static_cast<int>(row);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.get(), layout.width, rows)) return spi::kBrokenData;
    const std::uint32_t first = bottomUp ? layout.height - row - rows : row;
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t* in = raster.get() + width * y;
      BYTE* out = picture.Row(static_cast<int>(first + y));
      for (std::size_t x = 0; x < width; ++x, out += 3) {
        const std::uint32_t p = in[x];
        if (straight) {
          out[0] = spi::OverWhite(TIFFGetB(p), TIFFGetA(p));
          out[1] = spi::OverWhite(TIFFGetG(p), TIFFGetA(p));
          out[2] = spi::OverWhite(TIFFGetR(p), TIFFGetA(p));
          continue;
        }
        // Premultiplied: over white is the colour plus what alpha leaves.
        const unsigned rest = 255u - TIFFGetA(p);
        const unsigned red = TIFFGetR(p) + rest, green = TIFFGetG(p) + rest, blue = TIFFGetB(p) + rest;
        out[0] = static_cast<BYTE>(blue > 255 ? 255 : blue);
        out[1] = static_cast<BYTE>(green > 255 ? 255 : green);
        out[2] = static_cast<BYTE>(red > 255 ? 255 : red);
      }
    }
    if (progress.Stop(static_cast<int>(row + rows), picture.Height())) return spi::kStopped;
  }
  return spi::kOk;
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  // The decode reads the input mapped: libtiff 4.5.0 refuses an uncompressed tiled
  // picture it reads through the read procedure (it checks the tile's byte count
  // against its rounded-up buffer), never one it reads mapped.
  std::unique_ptr<BYTE[]> storage;
  std::size_t size = 0;
  Input input{&source, 0, nullptr};
  int r = source.ReadAll(storage, &input.data, &size);
  if (r != spi::kOk) return r;
  TiffPtr tif;
  r = Open(input, &tif);
  if (r != spi::kOk) return r;
  const Layout layout = ReadLayout(tif.get());
  // Checked before anything of the picture's size is allocated.
  if (!spi::FitsBound(layout.width, layout.height)) return spi::kNoMemory;
  if (layout.palette) return DecodePalette(tif.get(), layout, picture, progress);
  if (layout.plain) return DecodePlain(tif.get(), layout, picture, progress);
  return DecodeRgba(tif.get(), layout, picture, progress);
}

constexpr const char* kFilters[] = {"*.tif;*.tiff", "TIFF picture"};

}  // namespace

const spi::Format spi::kFormat = {
    "Milaro TIFF plug-in " MILARO_VERSION_TEXT " (libtiff)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
};
