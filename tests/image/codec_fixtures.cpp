#include "tests/image/codec_fixtures.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/types.h"
#include "tests/support/test_files.h"

namespace fixtures {

Bytes MakeJpeg(const JpegFixture& fixture) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(fixture.width);
  cinfo.image_height = static_cast<JDIMENSION>(fixture.height);
  switch (fixture.kind) {
    case JpegKind::kColor:
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      break;
    case JpegKind::kGray:
      cinfo.input_components = 1;
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    default:
      cinfo.input_components = 4;
      cinfo.in_color_space = JCS_CMYK;
      break;
  }
  jpeg_set_defaults(&cinfo);
  if (fixture.kind == JpegKind::kAdobeYcck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (fixture.kind == JpegKind::kPlainCmyk) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (fixture.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(fixture.width) * cinfo.input_components;
  Bytes row(rowBytes);
  while (cinfo.next_scanline < cinfo.image_height) {
    std::memcpy(row.data(), fixture.samples.data() + cinfo.next_scanline * rowBytes, rowBytes);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + outSize);
  std::free(out);
  return file;
}

namespace {

void AppendToBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

}  // namespace

Bytes MakePng(const PngFixture& fixture) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, AppendToBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width),
               static_cast<png_uint_32>(fixture.height), fixture.bitDepth, fixture.colorType,
               fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (std::size_t i = 0; i + 2 < fixture.palette.size(); i += 3)
    palette.push_back({fixture.palette[i], fixture.palette[i + 1], fixture.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!fixture.transparency.empty()) {
    if (fixture.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, fixture.transparency.data(), static_cast<int>(fixture.transparency.size()),
                   nullptr);
    } else {
      const auto& t = fixture.transparency;
      png_color_16 key{};
      key.gray = static_cast<png_uint_16>(t[0] << 8 | t[1]);
      if (t.size() >= 6) {
        key.red = key.gray;
        key.green = static_cast<png_uint_16>(t[2] << 8 | t[3]);
        key.blue = static_cast<png_uint_16>(t[4] << 8 | t[5]);
      }
      png_set_tRNS(png, info, nullptr, 1, &key);
    }
  }
  if (fixture.gamma != 0) png_set_gAMA(png, info, fixture.gamma);
  png_write_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (fixture.rowsWritten < 0) {
    std::vector<png_bytep> rows;
    for (int y = 0; y < fixture.height; ++y)
      rows.push_back(const_cast<png_bytep>(fixture.rows.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
  } else {
    // The file ends after the rows written so far, flushed into an IDAT chunk.
    png_set_flush(png, 1);
    Bytes zeros(rowBytes);
    for (int y = 0; y < fixture.rowsWritten; ++y)
      png_write_row(png, fixture.rows.empty() ? zeros.data() : fixture.rows.data() + y * rowBytes);
  }
  png_destroy_write_struct(&png, &info);
  return file;
}

std::size_t BmpFixture::Stride() const {
  return width <= 0 ? 0 : static_cast<std::size_t>(DibStride(width, bitCount));
}

Bytes MakeBmp(const BmpFixture& f) {
  using testing_support::Put16;
  using testing_support::Put32;
  int entries = f.tableEntries;
  if (entries < 0) entries = f.bitCount <= 8 ? static_cast<int>(f.clrUsed ? f.clrUsed : 1u << f.bitCount) : 0;
  Bytes pixels;
  if (f.rows) {
    pixels = *f.rows;
  } else {
    const std::size_t rowCount = static_cast<std::size_t>(f.height < 0 ? -static_cast<std::int64_t>(f.height) : f.height);
    pixels.resize(f.sizeImage ? f.sizeImage : f.Stride() * rowCount);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = BmpFixture::PixelByte(i);
  }
  const std::uint32_t rowsAt = 54 + static_cast<std::uint32_t>(entries) * 4 + f.gap;
  Bytes out;
  Put16(out, f.type);
  Put32(out, static_cast<std::uint32_t>(rowsAt + pixels.size()));
  Put32(out, 0);
  Put32(out, f.offBits ? f.offBits : rowsAt);
  Put32(out, f.headerSize);
  Put32(out, static_cast<std::uint32_t>(f.width));
  Put32(out, static_cast<std::uint32_t>(f.height));
  Put16(out, f.planes);
  Put16(out, static_cast<std::uint32_t>(f.bitCount));
  Put32(out, f.compression);
  Put32(out, f.sizeImage);
  Put32(out, 2835);  // 72 dots per inch
  Put32(out, 2835);
  Put32(out, f.clrUsed);
  Put32(out, 0);
  for (int i = 0; i < entries; ++i) Put32(out, BmpFixture::TableEntry(i));
  out.insert(out.end(), f.gap, 0xEE);
  out.insert(out.end(), pixels.begin(), pixels.end());
  out.resize(out.size() - static_cast<std::size_t>(f.bytesCut));
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ExifOrientationBlock(int orientation, bool bigEndian) {
  Bytes out = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](std::uint32_t v) {
    const std::uint8_t lo = static_cast<std::uint8_t>(v), hi = static_cast<std::uint8_t>(v >> 8);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  };
  auto put32 = [&](std::uint32_t v) {
    if (bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);       // IFD0
  put16(1);       // one entry
  put16(0x0112);  // Orientation
  put16(3);       // SHORT
  put32(1);
  put16(static_cast<std::uint32_t>(orientation));
  put16(0);
  put32(0);  // no IFD1
  return out;
}

Bytes InsertApp1(const Bytes& jpeg, const Bytes& contents) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t length = contents.size() + 2;
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), contents.begin(), contents.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

Bytes JpegClaiming(Bytes jpeg, int width, int height) {
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header in the JPEG";
  return jpeg;
}

Bytes PngClaiming(Bytes png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), length (4), "IHDR" (4), then width and height, big-endian; the
  // checksum after the chunk's 13 bytes covers its type and data.
  if (png.size() < 33) {
    ADD_FAILURE() << "no header chunk in the PNG";
    return png;
  }
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) png[at + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
  return png;
}

bool SamePixels(CDibImage& a, CDibImage& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetPixelAddress(0, y), b.GetPixelAddress(0, y), static_cast<std::size_t>(a.GetWidth()) * 3))
      return false;
  return true;
}

}  // namespace fixtures
