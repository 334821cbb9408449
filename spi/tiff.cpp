// Milaro's TIFF plug-in (libtiff): the first page of a file.
//
// A palette picture of 1, 2, 4 or 8 bits stored top row first comes back as 8 bits
// with its palette, read from its strips or tiles; 8-bit RGB or grey in strips, top
// row first, is read row by row as it is stored. Pictures the RGBA interface of
// libtiff gets wrong are built here from their samples: 16 bits with alpha, and CMYK
// of 16 bits or with alpha (8 or 16 bits, strips or tiles, one plane or one a
// sample). Everything else libtiff's RGBA interface reads (grey, RGB, CMYK, YCbCr, 1
// to 16 bits, strips or tiles, every codec the library was built with) comes back as
// 24 bits, read in bands of whole strips or tiles. Alpha is composited over white, as
// the program shows PNG files: 16-bit samples at 16 bits, then reduced to 8 with
// rounding. The picture is shown as its orientation tag says, all eight of them.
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

// What the samples of a picture built here are. The RGBA interface shows 16-bit grey
// and CMYK with alpha as if opaque, composites 16-bit RGB's alpha after reducing it
// to 8 bits, and refuses 16-bit CMYK: these are read here, in 8 or 16 bits.
struct SampleKind {
  int colours = 0;  // 1 grey, 3 RGB, 4 CMYK; 0: not a picture built here
  bool inverted = false;  // grey with 0 for white
  std::uint16_t alpha = EXTRASAMPLE_UNSPECIFIED;  // of the first extra sample
  bool separate = false;  // one plane a sample
};

struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t samples = 1;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  bool palette = false;  // read as 8 bits with the palette
  bool plain = false;    // 8-bit RGB or grey in strips, top row first: rows read as they are
  SampleKind own;        // built here from its samples when own.colours is set

  // Stored rows run down the picture shown (orientations 5 to 8): it is turned.
  bool Transposed() const { return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT; }
  std::uint32_t ShownWidth() const { return Transposed() ? height : width; }
  std::uint32_t ShownHeight() const { return Transposed() ? width : height; }
};

// ---- Where the stored pixels go ---------------------------------------------------

// The orientation tag says which side of the picture shown the stored rows start
// from and which side their first pixels are on. A stored row is a straight run in
// the picture: one start and one step from a pixel to the next, a row of the picture
// (either way) or, turned, a column.
struct Placement {
  std::ptrdiff_t start;    // offset in the bits of the first stored row's first pixel
  std::ptrdiff_t rowStep;  // from a stored row's first pixel to the next row's
  std::ptrdiff_t step;     // from one pixel of a stored row to the next
};

Placement Place(const Layout& layout, const Picture& picture) {
  const auto stride = static_cast<std::ptrdiff_t>(picture.Stride());
  const std::ptrdiff_t w = layout.ShownWidth(), h = layout.ShownHeight();
  // The offset of the picture's pixel (x, y) in the bottom-up bits.
  auto at = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return stride * (h - 1 - y) + 3 * x; };
  const std::ptrdiff_t right = 3, down = -stride;
  switch (layout.orientation) {
    case ORIENTATION_TOPRIGHT: return {at(w - 1, 0), down, -right};
    case ORIENTATION_BOTRIGHT: return {at(w - 1, h - 1), -down, -right};
    case ORIENTATION_BOTLEFT: return {at(0, h - 1), -down, right};
    case ORIENTATION_LEFTTOP: return {at(0, 0), right, down};
    case ORIENTATION_RIGHTTOP: return {at(w - 1, 0), -right, down};
    case ORIENTATION_RIGHTBOT: return {at(w - 1, h - 1), -right, -down};
    case ORIENTATION_LEFTBOT: return {at(0, h - 1), right, -down};
    default: return {at(0, 0), down, right};
  }
}

SampleKind OwnSamples(TIFF* tif, const Layout& layout, std::uint16_t photometric, std::uint16_t format) {
  SampleKind kind;
  const int b = layout.bitsPerSample;
  if (format != SAMPLEFORMAT_UINT || (b != 8 && b != 16)) return kind;
  int colours = 0;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) colours = 1;
  if (photometric == PHOTOMETRIC_RGB) colours = 3;
  std::uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
  if (photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK) colours = 4;
  if (colours == 0 || layout.samples < colours) return kind;
  // Alpha only where the file says so: an unspecified extra sample is not shown.
  std::uint16_t extras = 0;
  std::uint16_t* extraKinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds) && extras > 0 &&
      layout.samples > colours && (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA))
    kind.alpha = extraKinds[0];
  const bool alpha = kind.alpha != EXTRASAMPLE_UNSPECIFIED;
  if (!(b == 16 && alpha) && !(colours == 4 && (b == 16 || alpha))) return kind;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  kind.colours = colours;
  kind.inverted = photometric == PHOTOMETRIC_MINISWHITE;
  kind.separate = planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
  return kind;
}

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
  layout.orientation = orientation;
  const bool upright = format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT;
  layout.palette = upright && photometric == PHOTOMETRIC_PALETTE && samples == 1 &&
                   (b == 1 || b == 2 || b == 4 || b == 8) && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  layout.plain = upright && b == 8 && !TIFFIsTiled(tif) && planar == PLANARCONFIG_CONTIG &&
                 ((photometric == PHOTOMETRIC_RGB && samples == 3) || (photometric == PHOTOMETRIC_MINISBLACK && samples == 1));
  layout.own = OwnSamples(tif, layout, photometric, format);
  return layout;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  Input input{&source, 0, source.Memory()};
  TiffPtr tif;
  const int r = Open(input, &tif);
  if (r != spi::kOk) return r;
  const Layout layout = ReadLayout(tif.get());
  if (!spi::FitsBound(layout.width, layout.height)) return spi::kNoMemory;
  info->width = static_cast<LONG>(layout.ShownWidth());
  info->height = static_cast<LONG>(layout.ShownHeight());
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

// The size of the file's strips (the picture's width, rows per strip) or tiles, the
// height no more than the picture's. False when the file gives a size of 0.
bool BlockSize(TIFF* tif, const Layout& layout, std::uint32_t* width, std::uint32_t* height) {
  *width = layout.width;
  *height = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, height);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, height);
  }
  if (*width == 0 || *height == 0) return false;
  *height = std::min(*height, layout.height);
  return true;
}

int DecodePalette(TIFF* tif, const Layout& layout, Picture& picture, Progress& progress) {
  int r = picture.Create(layout.width, layout.height, 8);
  if (r != spi::kOk) return r;
  ReadPalette(tif, layout.bitsPerSample, picture.Palette());
  const int bits = layout.bitsPerSample;
  const bool tiled = TIFFIsTiled(tif);
  std::uint32_t blockWidth = 0, blockHeight = 0;
  if (!BlockSize(tif, layout, &blockWidth, &blockHeight)) return spi::kBrokenData;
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

// ---- Samples built here ---------------------------------------------------------

// Colour c with alpha a over white, both of 16 bits, rounded: libpng's 16-bit
// composite, which the PNG reader has it make for 16-bit files.
unsigned OverWhite16(unsigned c, unsigned a) {
  const std::uint32_t t = c * a + 65535u * (65535u - a) + 32768u;
  return (t + (t >> 16)) >> 16;
}

// A 16-bit sample reduced to 8 bits, rounded (v / 257): libpng's scaling, which the
// PNG reader asks for.
BYTE Reduce16(unsigned v) {
  const int high = static_cast<int>(v >> 8);
  return static_cast<BYTE>(high + (((static_cast<int>(v & 0xFF) - high + 128) * 65535) >> 24));
}

// One pixel of samples (of `max`, 255 or 65535) to blue, green, red.
void ToBgr(const SampleKind& kind, unsigned max, const std::uint16_t* s, BYTE* out) {
  const unsigned a = kind.alpha != EXTRASAMPLE_UNSPECIFIED ? s[kind.colours] : max;
  const bool associated = kind.alpha == EXTRASAMPLE_ASSOCALPHA;
  unsigned rgb[3];
  if (kind.colours == 4) {
    // Ink taken away from white, truncated as libtiff's RGBA reader does it for 8-bit
    // CMYK; premultiplied ink from the white that alpha leaves.
    const std::uint64_t white = associated ? a : max;
    const std::uint64_t black = white - std::min<unsigned>(s[3], static_cast<unsigned>(white));
    for (int c = 0; c < 3; ++c)
      rgb[c] = white ? static_cast<unsigned>((white - std::min<unsigned>(s[c], static_cast<unsigned>(white))) * black / white)
                     : 0;
  } else {
    for (int c = 0; c < 3; ++c) rgb[c] = kind.colours == 3 ? s[c] : kind.inverted ? max - s[0] : s[0];
  }
  for (int c = 0; c < 3; ++c) {
    unsigned v = rgb[c];
    if (kind.alpha == EXTRASAMPLE_UNASSALPHA) v = max == 255 ? spi::OverWhite(v, a) : OverWhite16(v, a);
    // Premultiplied: over white is the colour plus what alpha leaves.
    if (associated) v = std::min(max, v + (max - a));
    out[2 - c] = max == 255 ? static_cast<BYTE>(v) : Reduce16(v);
  }
}

// Reads the stored picture a band of whole strips or tiles at a time, each plane's
// blocks in turn, into the band's samples, pixel by pixel; then places each pixel.
int DecodeSamples(TIFF* tif, const Layout& layout, Picture& picture, Progress& progress) {
  const SampleKind& kind = layout.own;
  int r = picture.Create(layout.ShownWidth(), layout.ShownHeight(), 24);
  if (r != spi::kOk) return r;
  const bool tiled = TIFFIsTiled(tif);
  std::uint32_t blockWidth = 0, blockHeight = 0;
  if (!BlockSize(tif, layout, &blockWidth, &blockHeight)) return spi::kBrokenData;
  const int samples = layout.samples;
  const int planes = kind.separate ? samples : 1;
  const int perPixel = kind.separate ? 1 : samples;  // samples a pixel in one plane
  const int sampleBytes = layout.bitsPerSample / 8;
  const tmsize_t blockBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const tmsize_t rowBytes = tiled ? TIFFTileRowSize(tif) : TIFFScanlineSize(tif);
  if (blockBytes <= 0 || blockBytes > spi::kMaxPictureBytes ||
      rowBytes != static_cast<tmsize_t>(blockWidth) * perPixel * sampleBytes)
    return spi::kBrokenData;
  const std::uint64_t bandSamples = std::uint64_t{blockHeight} * layout.width * samples;
  if (bandSamples * sizeof(std::uint16_t) > static_cast<std::uint64_t>(spi::kMaxPictureBytes)) return spi::kNoMemory;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[static_cast<std::size_t>(blockBytes)]);
  std::unique_ptr<std::uint16_t[]> band(new (std::nothrow) std::uint16_t[static_cast<std::size_t>(bandSamples)]);
  if (!block || !band) return spi::kNoMemory;
  const Placement place = Place(layout, picture);
  const unsigned max = sampleBytes == 2 ? 65535 : 255;
  if (progress.Stop(0, static_cast<int>(layout.height))) return spi::kStopped;
  for (std::uint32_t top = 0; top < layout.height; top += blockHeight) {
    const std::uint32_t rows = std::min(blockHeight, layout.height - top);
    for (int plane = 0; plane < planes; ++plane) {
      for (std::uint32_t left = 0; left < layout.width; left += blockWidth) {
        const std::uint32_t columns = std::min(blockWidth, layout.width - left);
        const tmsize_t need = rowBytes * static_cast<tmsize_t>(rows);
        const auto p = static_cast<std::uint16_t>(plane);
        const tmsize_t got =
            tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, p), block.get(), blockBytes)
                  : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, p), block.get(), need);
        if (got < need) return spi::kBrokenData;
        for (std::uint32_t y = 0; y < rows; ++y) {
          const BYTE* in = block.get() + rowBytes * y;
          std::uint16_t* out = band.get() + (std::size_t{y} * layout.width + left) * samples + plane;
          for (std::uint32_t x = 0; x < columns; ++x, out += samples) {
            for (int s = 0; s < perPixel; ++s, in += sampleBytes) {
              std::uint16_t v = *in;
              if (sampleBytes == 2) std::memcpy(&v, in, 2);  // as libtiff hands it: the machine's order
              out[s] = v;
            }
          }
        }
      }
    }
    BYTE* bits = picture.Bits();
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint16_t* in = band.get() + std::size_t{y} * layout.width * samples;
      const std::ptrdiff_t first = place.start + place.rowStep * static_cast<std::ptrdiff_t>(top + y);
      for (std::uint32_t x = 0; x < layout.width; ++x, in += samples)
        ToBgr(kind, max, in, bits + first + place.step * static_cast<std::ptrdiff_t>(x));
    }
    if (progress.Stop(static_cast<int>(top + rows), static_cast<int>(layout.height))) return spi::kStopped;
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
  int r = picture.Create(layout.ShownWidth(), layout.ShownHeight(), 24);
  if (r != spi::kOk) return r;
  TIFFRGBAImage image;
  if (!TIFFRGBAImageBegin(&image, tif, 1, message)) return spi::kBrokenData;
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
  // Asked for the orientation it has, the reader hands over the rows as stored (it
  // would only flip them, never turn them); the placement puts them where they go.
  image.req_orientation = layout.orientation;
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
  const Placement place = Place(layout, picture);
  BYTE* bits = picture.Bits();

  if (progress.Stop(0, static_cast<int>(layout.height))) return spi::kStopped;
  for (std::uint32_t row = 0; row < layout.height; row += band) {
    const std::uint32_t rows = std::min(band, layout.height - row);
    image.row_offset = static_cast<int>(row);
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, raster.get(), layout.width, rows)) return spi::kBrokenData;
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint32_t* in = raster.get() + width * y;
      const std::ptrdiff_t first = place.start + place.rowStep * static_cast<std::ptrdiff_t>(row + y);
      for (std::size_t x = 0; x < width; ++x) {
        BYTE* out = bits + first + place.step * static_cast<std::ptrdiff_t>(x);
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
    if (progress.Stop(static_cast<int>(row + rows), static_cast<int>(layout.height))) return spi::kStopped;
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
  if (layout.own.colours) return DecodeSamples(tif.get(), layout, picture, progress);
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
