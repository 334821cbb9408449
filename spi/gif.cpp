// Milaro's GIF plug-in (giflib): the first image of a file, on the logical screen.
//
// The picture is the logical screen, grown where the first image reaches past it,
// with the first image at its place; everything else of the screen, and the image's
// transparent colour, is white (transparent over white, as the program shows PNG
// files). It comes back as 8 bits with the image's palette (local, else global) plus
// that white; only when all 256 entries are taken and none is white does it come
// back as 24 bits. Interlaced rows are put in their places.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

bool Recognises(const BYTE* head, std::size_t size) {
  return size >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') &&
         head[5] == 'a';
}

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<spi::SequentialReader*>(gif->UserData);
  return static_cast<int>(reader->Read(out, static_cast<std::size_t>(count)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

int ErrorResult(int gifError) {
  switch (gifError) {
    case D_GIF_ERR_NOT_GIF_FILE: return spi::kUnknownFormat;
    case D_GIF_ERR_NOT_ENOUGH_MEM: return spi::kNoMemory;
    default: return spi::kBrokenData;
  }
}

// The file read up to the first image's pixels.
struct FirstImage {
  GifPtr gif;
  int transparent = NO_TRANSPARENT_COLOR;  // from the last control block before it
  std::int64_t canvasWidth = 0;
  std::int64_t canvasHeight = 0;
};

int OpenFirstImage(spi::SequentialReader& reader, FirstImage* first) {
  int error = 0;
  first->gif.reset(DGifOpen(&reader, ReadGif, &error));
  if (!first->gif) return ErrorResult(error);
  GifFileType* gif = first->gif.get();
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return ErrorResult(gif->Error);
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) return spi::kBrokenData;  // the end, or no record
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return ErrorResult(gif->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) first->transparent = control.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return ErrorResult(gif->Error);
    }
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) return ErrorResult(gif->Error);
  const GifImageDesc& image = gif->Image;
  if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0) return spi::kBrokenData;
  if (!image.ColorMap && !gif->SColorMap) return spi::kBrokenData;  // no colours at all
  first->canvasWidth = std::max<std::int64_t>(gif->SWidth, std::int64_t{image.Left} + image.Width);
  first->canvasHeight = std::max<std::int64_t>(gif->SHeight, std::int64_t{image.Top} + image.Height);
  return spi::kOk;
}

// The colours of the picture: 256 entries, the image's map (its own, else the
// screen's), black past it, the transparent entry white. The screen around the image
// needs a white entry too: the transparent one, a free one, or one that is white
// already (`background`, -1 when the image covers the screen). Without any, the
// picture is made in 24 bits (`indexed` false).
struct Colours {
  RGBQUAD palette[256] = {};
  int background = -1;
  bool indexed = true;
};

Colours ChooseColours(const FirstImage& first) {
  const GifFileType* gif = first.gif.get();
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
  Colours c;
  const int count = map->ColorCount < 256 ? map->ColorCount : 256;
  for (int i = 0; i < count; ++i) {
    c.palette[i].rgbRed = map->Colors[i].Red;
    c.palette[i].rgbGreen = map->Colors[i].Green;
    c.palette[i].rgbBlue = map->Colors[i].Blue;
  }
  const RGBQUAD white = {255, 255, 255, 0};
  const bool transparent = first.transparent >= 0 && first.transparent < 256;
  if (transparent) c.palette[first.transparent] = white;
  const bool covers = image.Left == 0 && image.Top == 0 && image.Width == first.canvasWidth &&
                      image.Height == first.canvasHeight;
  if (covers) return c;
  if (transparent) {
    c.background = first.transparent;
  } else if (count < 256) {
    c.background = count;
    c.palette[count] = white;
  } else {
    for (int i = 0; i < 256 && c.background < 0; ++i) {
      const RGBQUAD& e = c.palette[i];
      if (e.rgbRed == 255 && e.rgbGreen == 255 && e.rgbBlue == 255) c.background = i;
    }
  }
  c.indexed = c.background >= 0;
  return c;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  spi::SequentialReader reader(source);
  FirstImage first;
  const int r = OpenFirstImage(reader, &first);
  if (r != spi::kOk) return r;
  if (!spi::FitsBound(first.canvasWidth, first.canvasHeight)) return spi::kNoMemory;
  info->width = static_cast<LONG>(first.canvasWidth);
  info->height = static_cast<LONG>(first.canvasHeight);
  info->colorDepth = ChooseColours(first).indexed ? 8 : 24;
  return spi::kOk;
}

// Rows of the image in the order an interlaced file stores them: every 8th from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
int InterlacedRow(int n, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return -1;
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  spi::SequentialReader reader(source);
  FirstImage first;
  int r = OpenFirstImage(reader, &first);
  if (r != spi::kOk) return r;
  GifFileType* gif = first.gif.get();
  const GifImageDesc& image = gif->Image;
  const Colours colours = ChooseColours(first);
  const bool indexed = colours.indexed;
  const RGBQUAD* palette = colours.palette;
  r = picture.Create(first.canvasWidth, first.canvasHeight, indexed ? 8 : 24);
  if (r != spi::kOk) return r;
  if (progress.Stop(0, image.Height)) return spi::kStopped;

  if (indexed) {
    std::memcpy(picture.Palette(), palette, sizeof colours.palette);
    if (colours.background >= 0) {
      for (int y = 0; y < picture.Height(); ++y) std::memset(picture.Row(y), colours.background, picture.Width());
    }
  } else {
    for (int y = 0; y < picture.Height(); ++y) std::memset(picture.Row(y), 0xFF, std::size_t{3} * picture.Width());
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(image.Width));
  for (int n = 0; n < image.Height; ++n) {
    const int y = image.Interlace ? InterlacedRow(n, image.Height) : n;
    if (DGifGetLine(gif, line.data(), image.Width) == GIF_ERROR) return ErrorResult(gif->Error);
    BYTE* row = picture.Row(image.Top + y);
    if (indexed) {
      std::memcpy(row + image.Left, line.data(), line.size());
    } else {
      BYTE* out = row + std::size_t{3} * image.Left;
      for (int x = 0; x < image.Width; ++x, out += 3) {
        const RGBQUAD& c = palette[line[static_cast<std::size_t>(x)]];
        out[0] = c.rgbBlue;
        out[1] = c.rgbGreen;
        out[2] = c.rgbRed;
      }
    }
    if (progress.Stop(n + 1, image.Height)) return spi::kStopped;
  }
  return spi::kOk;
}

constexpr const char* kFilters[] = {"*.gif", "GIF picture"};

}  // namespace

const spi::Format spi::kFormat = {
    "Milaro GIF plug-in " MILARO_VERSION_TEXT " (giflib)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
};
