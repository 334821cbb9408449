#include "tests/spi/spi_test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace spi_test {

std::string HostPath(const std::string& path) {
#ifdef _WIN32
  return "Z:" + path;
#else
  return path;
#endif
}

std::string PluginFolder() { return HostPath(MILARO_SPI_DIR); }

std::string PluginFile(const std::string& format) {
  return PluginFolder() + "/milaro-" + format + MILARO_SPI_SUFFIX;
}

namespace {

std::uint8_t Over(unsigned c, unsigned a, Alpha alpha) {
  if (alpha == Alpha::kPremultiplied) return static_cast<std::uint8_t>(c + 255 - a > 255 ? 255 : c + 255 - a);
  const unsigned t = c * a + 255u * (255u - a) + 128u;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// The next number of a PPM header, past white space and comments.
bool Number(std::istream& in, int* value) {
  for (;;) {
    const int c = in.peek();
    if (c == '#') {
      in.ignore(1 << 20, '\n');
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in.get();
    } else {
      break;
    }
  }
  return static_cast<bool>(in >> *value);
}

}  // namespace

bool ReadNetpbm(const std::string& path, Alpha alpha, Pixels* out) {
  std::ifstream in(HostPath(path), std::ios::binary);
  std::string magic;
  in >> magic;
  int width = 0, height = 0, depth = 3, maxval = 0;
  if (magic == "P6") {
    if (!Number(in, &width) || !Number(in, &height) || !Number(in, &maxval)) return false;
    in.get();
  } else if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      if (key == "WIDTH") in >> width;
      else if (key == "HEIGHT") in >> height;
      else if (key == "DEPTH") in >> depth;
      else if (key == "MAXVAL") in >> maxval;
      else in.ignore(1 << 20, '\n');
    }
    in.get();
  } else {
    return false;
  }
  if (!in || width <= 0 || height <= 0 || (maxval != 255 && maxval != 65535) || depth < 1 || depth > 4) return false;
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * depth * (maxval == 65535 ? 2 : 1));
  if (!in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()))) return false;
  out->width = width;
  out->height = height;
  out->bgr.resize(static_cast<std::size_t>(width) * height * 3);
  const bool hasAlpha = depth == 2 || depth == 4;
  if (maxval == 65535) {
    // 16-bit samples (big-endian): straight alpha composited in 16 bits, then each
    // sample rounded to 8 bits, as the PNG reader does.
    auto over = [&](unsigned c, unsigned a) {
      if (hasAlpha && alpha != Alpha::kNone) c = static_cast<unsigned>((std::uint64_t{c} * a + 65535ull * (65535u - a) + 32767u) / 65535u);
      return static_cast<std::uint8_t>((c * 255u + 32767u) / 65535u);
    };
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
      unsigned v[4];
      for (int c = 0; c < depth; ++c) v[c] = samples[(i * depth + c) * 2] << 8 | samples[(i * depth + c) * 2 + 1];
      const unsigned a = hasAlpha ? v[depth - 1] : 65535;
      out->bgr[3 * i] = over(depth >= 3 ? v[2] : v[0], a);
      out->bgr[3 * i + 1] = over(depth >= 3 ? v[1] : v[0], a);
      out->bgr[3 * i + 2] = over(v[0], a);
    }
    return true;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    const std::uint8_t* s = &samples[i * depth];
    const unsigned a = hasAlpha ? s[depth - 1] : 255;
    const unsigned r = s[0], g = depth >= 3 ? s[1] : s[0], b = depth >= 3 ? s[2] : s[0];
    const Alpha kind = hasAlpha ? alpha : Alpha::kNone;
    out->bgr[3 * i] = kind == Alpha::kNone ? static_cast<std::uint8_t>(b) : Over(b, a, kind);
    out->bgr[3 * i + 1] = kind == Alpha::kNone ? static_cast<std::uint8_t>(g) : Over(g, a, kind);
    out->bgr[3 * i + 2] = kind == Alpha::kNone ? static_cast<std::uint8_t>(r) : Over(r, a, kind);
  }
  return true;
}

Pixels FromDib(CDibImage& dib) {
  Pixels p;
  p.width = dib.GetWidth();
  p.height = dib.GetHeight();
  p.bgr.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    p.bgr.insert(p.bgr.end(), row, row + 3 * static_cast<std::size_t>(p.width));
  }
  return p;
}

Pixels OverWhite(int width, int height, const std::vector<std::uint8_t>& rgba) {
  Pixels p;
  p.width = width;
  p.height = height;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    p.bgr.push_back(Over(rgba[i + 2], rgba[i + 3], Alpha::kStraight));
    p.bgr.push_back(Over(rgba[i + 1], rgba[i + 3], Alpha::kStraight));
    p.bgr.push_back(Over(rgba[i], rgba[i + 3], Alpha::kStraight));
  }
  return p;
}

int MaxDifference(const Pixels& a, const Pixels& b) {
  if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size()) return -1;
  int most = 0;
  for (std::size_t i = 0; i < a.bgr.size(); ++i) {
    const int d = a.bgr[i] > b.bgr[i] ? a.bgr[i] - b.bgr[i] : b.bgr[i] - a.bgr[i];
    if (d > most) most = d;
  }
  return most;
}

std::string FirstDifference(const Pixels& got, const Pixels& expected, int tolerance) {
  std::ostringstream s;
  if (got.width != expected.width || got.height != expected.height) {
    s << "size " << got.width << "x" << got.height << ", expected " << expected.width << "x" << expected.height;
    return s.str();
  }
  for (std::size_t i = 0; i + 2 < got.bgr.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      const int d = got.bgr[i + c] - expected.bgr[i + c];
      if (d > tolerance || -d > tolerance) {
        const std::size_t pixel = i / 3;
        s << pixel % got.width << "," << pixel / got.width << ": got bgr " << int(got.bgr[i]) << " "
          << int(got.bgr[i + 1]) << " " << int(got.bgr[i + 2]) << ", expected " << int(expected.bgr[i]) << " "
          << int(expected.bgr[i + 1]) << " " << int(expected.bgr[i + 2]);
        return s.str();
      }
    }
  }
  return "none";
}

}  // namespace spi_test
