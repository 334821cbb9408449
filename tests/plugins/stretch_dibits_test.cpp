// The conversion of a plug-in's picture into the 24-bit buffer. Natively this runs
// the POSIX surface's own conversion; under Wine the same cases run through GDI, so
// both sides are held to the same answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "image/dib_image.h"
#include "platform/dib_surface.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr int kW = 3;
constexpr int kH = 2;
// Pixel (x, y), y from the top, is kColors[y * kW + x]. Channels are 0 or 255, which
// every depth holds exactly.
const Rgb kColors[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};
const Rgb kTwo[2] = {{255, 0, 0}, {255, 255, 255}};

struct Source {
  std::vector<std::uint8_t> info;  // header, then colour table or masks
  std::vector<std::uint8_t> bits;
};

Source Make(int depth, DWORD compression, bool topDown, const std::vector<DWORD>& masks = {}) {
  Source s;
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = kW;
  h.biHeight = topDown ? -kH : kH;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(depth);
  h.biCompression = compression;
  s.info.resize(sizeof h);
  std::memcpy(s.info.data(), &h, sizeof h);
  auto put = [&s](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    s.info.insert(s.info.end(), b, b + n);
  };
  if (depth <= 8) {
    for (int i = 0; i < (1 << depth); ++i) {
      const Rgb c = depth == 1 ? kTwo[i] : kColors[i % 6];
      const RGBQUAD q = {c.b, c.g, c.r, 0};
      put(&q, sizeof q);
    }
  }
  for (DWORD m : masks) put(&m, sizeof m);
  const int stride = static_cast<int>(DibStride(kW, depth));
  s.bits.assign(static_cast<std::size_t>(stride) * kH, 0);
  for (int y = 0; y < kH; ++y) {
    std::uint8_t* row = s.bits.data() + (topDown ? y : kH - 1 - y) * stride;
    for (int x = 0; x < kW; ++x) {
      const int i = y * kW + x;
      const Rgb c = kColors[i];
      switch (depth) {
        case 1: row[x / 8] |= static_cast<std::uint8_t>(((x + y) & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<std::uint8_t>(i << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<std::uint8_t>(i); break;
        case 16: {
          const bool is565 = compression == BI_BITFIELDS;
          const unsigned v = is565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                   : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
          row[2 * x] = static_cast<std::uint8_t>(v);
          row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        case 24:
          row[3 * x] = c.b;
          row[3 * x + 1] = c.g;
          row[3 * x + 2] = c.r;
          break;
        case 32: {
          // Masks, when given, are red, green, blue.
          const DWORD v = masks.empty() ? (DWORD{c.r} << 16) | (DWORD{c.g} << 8) | c.b
                                        : (masks[0] & (c.r ? masks[0] : 0)) |
                                              (masks[1] & (c.g ? masks[1] : 0)) |
                                              (masks[2] & (c.b ? masks[2] : 0));
          std::memcpy(row + 4 * x, &v, 4);
          break;
        }
      }
    }
  }
  return s;
}

Rgb ExpectedAt(int depth, int x, int y) { return depth == 1 ? kTwo[(x + y) & 1] : kColors[y * kW + x]; }

TEST(StretchDibits, EveryDepthConvertsOneToOneInto24Bits) {
  const struct {
    const char* name;
    int depth;
    DWORD compression;
    std::vector<DWORD> masks;
  } cases[] = {
      {"1", 1, BI_RGB, {}},
      {"4", 4, BI_RGB, {}},
      {"8", 8, BI_RGB, {}},
      {"16 5-5-5", 16, BI_RGB, {}},
      {"16 5-6-5 fields", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
      {"24", 24, BI_RGB, {}},
      {"32", 32, BI_RGB, {}},
      {"32 fields", 32, BI_BITFIELDS, {0x00FF0000, 0x0000FF00, 0x000000FF}},
  };
  for (const auto& c : cases) {
    for (bool topDown : {false, true}) {
      const Source src = Make(c.depth, c.compression, topDown, c.masks);
      CDibImage dib;
      dib.Create(kW, kH, 24);
      ASSERT_NE(dib.CreateSection(nullptr), nullptr);
      const int lines = platform::StretchDibits(dib.m_hMemDC, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(),
                                                reinterpret_cast<const BITMAPINFO*>(src.info.data()));
      EXPECT_EQ(lines, kH) << c.name << (topDown ? " top-down" : "");
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const Rgb want = ExpectedAt(c.depth, x, y);
          const BYTE* got = dib.GetPixelAddress(x, y);
          EXPECT_EQ((int)got[2], want.r) << c.name << (topDown ? " top-down " : " ") << x << "," << y;
          EXPECT_EQ((int)got[1], want.g) << c.name << (topDown ? " top-down " : " ") << x << "," << y;
          EXPECT_EQ((int)got[0], want.b) << c.name << (topDown ? " top-down " : " ") << x << "," << y;
        }
      }
    }
  }
}

// A part of a picture: the source rectangle's rows are counted from the picture's
// bottom row, for top-down pictures too. Natively against the platform layer's surface,
// under Wine against real GDI, which must agree.
TEST(StretchDibits, ASourceRectangleCountsRowsFromTheBottom) {
  constexpr int kWidth = 4, kRows = 5;
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    CDibImage picture;
    picture.Create(kWidth, topDown ? -kRows : kRows, 24);
    ASSERT_NE(picture.CreateSection(nullptr), nullptr);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kWidth; ++x) {
        BYTE* p = picture.GetPixelAddress(x, y);
        p[0] = static_cast<BYTE>(10 + x);
        p[1] = static_cast<BYTE>(20 + y);  // y from the top
        p[2] = 99;
      }
    CDibImage screen;
    screen.Create(3, 3, 24);
    ASSERT_NE(screen.CreateSection(nullptr), nullptr);
    // Columns 1-2, and the two rows 1 and 2 above the bottom row: rows 2 and 1 from
    // the top (of five), drawn at (1, 1).
    EXPECT_NE(platform::StretchDibits(screen.m_hMemDC, 1, 1, 2, 2, 1, 1, 2, 2, picture.m_pBits, picture.m_pInfo), 0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const BYTE* got = screen.GetPixelAddress(x, y);
        if (x >= 1 && y >= 1) {
          EXPECT_EQ(got[0], 10 + x) << x << "," << y;
          EXPECT_EQ(got[1], 20 + (kRows - 1 - 2) + (y - 1)) << x << "," << y;
        } else {
          EXPECT_EQ(got[0] | got[1] | got[2], 0) << x << "," << y;
        }
      }
  }
}

#ifndef _WIN32
TEST(StretchDibits, RefusesWhatItCannotConvert) {
  CDibImage dib;
  dib.Create(kW, kH, 24);
  ASSERT_NE(dib.CreateSection(nullptr), nullptr);
  Source src = Make(24, BI_RGB, false);
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(src.info.data());
  const auto* info = reinterpret_cast<const BITMAPINFO*>(src.info.data());
  header->biHeight = INT_MIN;
  EXPECT_EQ(platform::StretchDibits(dib.m_hMemDC, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), info), 0);
  header->biHeight = kH;
  header->biBitCount = 7;
  EXPECT_EQ(platform::StretchDibits(dib.m_hMemDC, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), info), 0);
  header->biBitCount = 24;
  header->biCompression = 1;  // run-length coded
  EXPECT_EQ(platform::StretchDibits(dib.m_hMemDC, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), info), 0);
  EXPECT_EQ(platform::StretchDibits(nullptr, 0, 0, kW, kH, 0, 0, kW, kH, src.bits.data(), info), 0);
}
#endif

}  // namespace
