#include "tests/spi/spi_fixtures.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace spi_fixtures {

namespace {

// ---- GIF --------------------------------------------------------------------------

int WriteToBytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

ColorMapObject* MakeMap(const Bytes& rgb) {
  if (rgb.empty()) return nullptr;
  const int n = static_cast<int>(rgb.size() / 3);
  std::vector<GifColorType> colours(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) colours[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  return GifMakeMapObject(n, colours.data());
}

void PutImage(GifFileType* gif, const GifFixture& f, const Bytes& indexes) {
  if (f.transparent >= 0) {
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = 10;
    control.TransparentColor = f.transparent;
    GifByteType extension[4];
    const std::size_t n = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension);
  }
  ColorMapObject* local = MakeMap(f.localPalette);
  EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
  Bytes line(static_cast<std::size_t>(f.width));
  for (int y = 0; y < f.height; ++y) {
    std::copy_n(indexes.begin() + static_cast<std::ptrdiff_t>(y) * f.width, f.width, line.begin());
    EGifPutLine(gif, line.data(), f.width);
  }
  if (local) GifFreeMapObject(local);
}

// ---- TIFF -------------------------------------------------------------------------

struct Sink {
  Bytes data;
  std::uint64_t position = 0;
};

tmsize_t SinkRead(thandle_t h, void* out, tmsize_t n) {
  auto* sink = static_cast<Sink*>(h);
  const std::uint64_t left = sink->position < sink->data.size() ? sink->data.size() - sink->position : 0;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n)));
  std::memcpy(out, sink->data.data() + sink->position, count);
  sink->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t SinkWrite(thandle_t h, void* in, tmsize_t n) {
  auto* sink = static_cast<Sink*>(h);
  const std::uint64_t end = sink->position + static_cast<std::uint64_t>(n);
  if (sink->data.size() < end) sink->data.resize(static_cast<std::size_t>(end));
  std::memcpy(sink->data.data() + sink->position, in, static_cast<std::size_t>(n));
  sink->position = end;
  return n;
}

toff_t SinkSeek(thandle_t h, toff_t offset, int whence) {
  auto* sink = static_cast<Sink*>(h);
  if (whence == SEEK_CUR) offset += sink->position;
  if (whence == SEEK_END) offset += sink->data.size();
  sink->position = offset;
  return offset;
}

int SinkClose(thandle_t) { return 0; }
toff_t SinkSize(thandle_t h) { return static_cast<Sink*>(h)->data.size(); }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

void WritePage(TIFF* tif, const TiffFixture& f, const Bytes& rows) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, f.orientation);
  if (f.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, f.predictor);
  if (f.extraSamples) {
    const std::uint16_t kind = static_cast<std::uint16_t>(f.extraSamples);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (!f.palette.empty()) {
    const std::size_t n = f.palette.size() / 3;
    std::vector<std::uint16_t> map(f.palette);
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  const tmsize_t rowBytes = (static_cast<tmsize_t>(f.width) * f.bitsPerSample * f.samplesPerPixel + 7) / 8;
  if (f.tileWidth) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.tileWidth);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, f.tileHeight);
    const tmsize_t tileRow = (static_cast<tmsize_t>(f.tileWidth) * f.bitsPerSample * f.samplesPerPixel + 7) / 8;
    const int bitsPerPixel = f.bitsPerSample * f.samplesPerPixel;
    Bytes tile(static_cast<std::size_t>(tileRow * f.tileHeight));
    for (int ty = 0; ty < f.height; ty += f.tileHeight) {
      for (int tx = 0; tx < f.width; tx += f.tileWidth) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = 0; y < f.tileHeight && ty + y < f.height; ++y) {
          // Whole bytes only: the tiled fixtures use 8 bits or more per pixel.
          const int columns = std::min(f.tileWidth, f.width - tx);
          std::memcpy(tile.data() + tileRow * y, rows.data() + rowBytes * (ty + y) + tx * bitsPerPixel / 8,
                      static_cast<std::size_t>(columns * bitsPerPixel / 8));
        }
        TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
    }
  } else if (f.separatePlanes) {
    // Each plane's rows in turn, its sample taken out of every pixel.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip ? f.rowsPerStrip : f.height);
    const int sampleBytes = f.bitsPerSample / 8;
    Bytes row(static_cast<std::size_t>(f.width) * sampleBytes);
    for (int plane = 0; plane < f.samplesPerPixel; ++plane) {
      for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x)
          std::memcpy(row.data() + x * sampleBytes,
                      rows.data() + rowBytes * y + (x * f.samplesPerPixel + plane) * sampleBytes,
                      static_cast<std::size_t>(sampleBytes));
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane));
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip ? f.rowsPerStrip : f.height);
    Bytes row(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < f.height; ++y) {
      std::copy_n(rows.begin() + rowBytes * y, rowBytes, row.begin());
      TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
  }
  TIFFWriteDirectory(tif);
}

}  // namespace

Bytes MakeGif(const GifFixture& f) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
  if (!gif) std::abort();
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(f.globalPalette);
  EGifPutScreenDesc(gif, f.screenWidth, f.screenHeight, 8, 0, global);
  if (global) GifFreeMapObject(global);
  // An interlaced image is written in the file's row order: the caller's rows are
  // taken as the picture's, and reordered.
  Bytes indexes = f.indexes;
  if (f.interlaced) {
    Bytes stored;
    for (int pass = 0; pass < 4; ++pass) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int y = kStart[pass]; y < f.height; y += kStep[pass])
        stored.insert(stored.end(), f.indexes.begin() + y * f.width, f.indexes.begin() + (y + 1) * f.width);
    }
    indexes = stored;
  }
  PutImage(gif, f, indexes);
  if (f.secondImage) {
    GifFixture second = f;
    second.transparent = -1;
    second.interlaced = false;
    Bytes other(indexes.size(), 0);
    PutImage(gif, second, other);
  }
  EGifCloseFile(gif, &error);
  return out;
}

Bytes MakeWebp(const WebpFixture& f) {
  if (f.secondFrame.empty()) {
    std::uint8_t* data = nullptr;
    const std::size_t size =
        f.lossless ? WebPEncodeLosslessRGBA(f.rgba.data(), f.width, f.height, f.width * 4, &data)
                   : WebPEncodeRGBA(f.rgba.data(), f.width, f.height, f.width * 4, static_cast<float>(f.quality),
                                    &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
  }
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(f.width, f.height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = f.lossless ? 1 : 0;
  config.quality = static_cast<float>(f.quality);
  int timestamp = 0;
  for (const Bytes* frame : {&f.rgba, &f.secondFrame}) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = f.width;
    picture.height = f.height;
    WebPPictureImportRGBA(&picture, frame->data(), f.width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

Bytes MakeTiff(const TiffFixture& f) {
  Sink sink;
  TIFF* tif = TIFFClientOpen("fixture", "w", &sink, SinkRead, SinkWrite, SinkSeek, SinkClose, SinkSize, NoMap,
                             NoUnmap);
  if (!tif) std::abort();
  WritePage(tif, f, f.rows);
  Bytes inverted(f.rows);
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  for (int page = 1; page < f.pages; ++page) WritePage(tif, f, inverted);
  TIFFClose(tif);
  return sink.data;
}

}  // namespace spi_fixtures
