// The plug-ins' side of the Susie interface, called through the entry points the host
// looks up: the texts, both forms of IsSupported, file and memory input, the picture
// information, the progress callback, and the answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/local_memory.h"
#include "plugins/plugin_picture.h"
#include "tests/spi/spi_fixtures.h"
#include "tests/spi/spi_test_support.h"
#include "tests/support/test_files.h"

namespace {

using spi_fixtures::Bytes;

// A small picture of each format, 5 x 3.
Bytes Sample(const std::string& format) {
  if (format == "gif") {
    spi_fixtures::GifFixture f;
    f.screenWidth = f.width = 5;
    f.screenHeight = f.height = 3;
    f.globalPalette = {0, 0, 0, 255, 255, 255};
    f.indexes = Bytes(15, 1);
    return spi_fixtures::MakeGif(f);
  }
  if (format == "heif") {
    // Made at set-up by heif-enc (the Windows libraries have no HEIF encoder).
    std::ifstream in(spi_test::HostPath(MILARO_SPI_HEIF_ORACLE "/made/sample-5x3.heic"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (format == "webp") {
    spi_fixtures::WebpFixture f;
    f.width = 5;
    f.height = 3;
    f.rgba = Bytes(5 * 3 * 4, 200);
    return spi_fixtures::MakeWebp(f);
  }
  if (format == "jxl") {
    // Made by cjxl at set-up (oracle_jxl.sh): the libraries of the Windows builds
    // have no JPEG XL encoder.
    std::ifstream in(spi_test::HostPath(MILARO_SPI_ORACLE "/jxl/sample.lossless.jxl"), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  spi_fixtures::TiffFixture f;
  f.width = 5;
  f.height = 3;
  f.rows = Bytes(5 * 3 * 3, 200);
  return spi_fixtures::MakeTiff(f);
}

struct Format {
  const char* name;
  const char* extension;
  const char* pattern;
  const char* description;
  int depth;
};

const Format kFormats[] = {
    {"gif", ".gif", "*.gif", "GIF picture", 8},
    {"webp", ".webp", "*.webp", "WebP picture", 24},
    {"tiff", ".tif", "*.tif;*.tiff", "TIFF picture", 24},
    {"heif", ".heic", "*.heic;*.heif;*.avif;*.avifs;*.hif", "HEIF picture (HEIC, AVIF)", 24},
    {"jxl", ".jxl", "*.jxl", "JPEG XL picture", 24},
};

void PrintTo(const Format& f, std::ostream* out) { *out << f.name; }

class SpiInterfaceTest : public testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_plugin.Load(spi_test::PluginFile(GetParam().name).c_str()), 1);
    m_file = m_dir.Write(std::string("picture") + GetParam().extension, m_sample);
  }

  // The memory form of GetPicture (input kind 1).
  int FromMemory(const Bytes& data, HLOCAL* info, HLOCAL* bits, SpiProgressCallback progress = nullptr,
                 LONG_PTR user = 0) {
    return m_plugin.Entries().m_pfnGetPicture(reinterpret_cast<const char*>(data.data()), static_cast<LONG_PTR>(data.size()),
                                    1, info, bits, progress, user);
  }

  Bytes m_sample = Sample(GetParam().name);
  CSpiPlugin m_plugin;
  testing_support::TempDir m_dir;
  std::string m_file;
};

TEST_P(SpiInterfaceTest, TellsItsKindNameAndFilter) {
  EXPECT_EQ(m_plugin.m_nType, 0x01);  // "00IN": a picture plug-in
  char text[256];
  EXPECT_EQ(m_plugin.GetPluginInfo(0, text, sizeof text), 4);
  EXPECT_STREQ(text, "00IN");
  EXPECT_GT(m_plugin.GetPluginInfo(1, text, sizeof text), 0);
  EXPECT_NE(std::string(text).find("Milaro"), std::string::npos) << text;
  char description[256], pattern[256];
  ASSERT_EQ(m_plugin.GetFilterPair(0, description, pattern, 256), 1);
  EXPECT_STREQ(pattern, GetParam().pattern);
  EXPECT_STREQ(description, GetParam().description);
  EXPECT_EQ(m_plugin.GetFilterPair(1, description, pattern, 256), 0);
  // A short buffer gets what fits, ended by a zero.
  char shortText[3] = {'x', 'x', 'x'};
  EXPECT_EQ(m_plugin.GetPluginInfo(0, shortText, 3), 2);
  EXPECT_STREQ(shortText, "00");
  EXPECT_EQ(m_plugin.GetPluginInfo(-1, text, sizeof text), 0);
}

TEST_P(SpiInterfaceTest, RecognisesItsOwnFilesByHandleAndByHeaderOnly) {
  EXPECT_NE(m_plugin.IsSupportedFile(m_file.c_str()), 0);
  Bytes header(2048, 0);
  std::memcpy(header.data(), m_sample.data(), std::min<std::size_t>(m_sample.size(), 2048));
  EXPECT_EQ(m_plugin.IsSupported("x", header.data()), 1);
  for (const Format& other : kFormats) {
    if (other.name == std::string(GetParam().name)) continue;
    const Bytes theirs = Sample(other.name);
    std::fill(header.begin(), header.end(), 0);
    std::memcpy(header.data(), theirs.data(), std::min<std::size_t>(theirs.size(), 2048));
    EXPECT_EQ(m_plugin.IsSupported("x", header.data()), 0) << other.name;
    EXPECT_EQ(m_plugin.IsSupportedFile(m_dir.Write(std::string("other") + other.extension, theirs).c_str()), 0);
  }
  EXPECT_EQ(m_plugin.IsSupportedFile(m_dir.Write("empty", {}).c_str()), 0);
}

TEST_P(SpiInterfaceTest, MemoryAndFileGiveTheSamePicture) {
  HLOCAL info = nullptr, bits = nullptr;
  ASSERT_EQ(FromMemory(m_sample, &info, &bits), 0);
  platform::ScopedLocal infoBlock(info), bitsBlock(bits);
  HLOCAL fileInfo = nullptr, fileBits = nullptr;
  ASSERT_EQ(m_plugin.GetPicture(m_file.c_str(), &fileInfo, &fileBits, nullptr, 0), 0);
  platform::ScopedLocal fileInfoBlock(fileInfo), fileBitsBlock(fileBits);
  ASSERT_EQ(platform::LocalSize(info), platform::LocalSize(fileInfo));
  ASSERT_EQ(platform::LocalSize(bits), platform::LocalSize(fileBits));
  platform::ScopedLocalLock a(info), b(fileInfo), c(bits), d(fileBits);
  EXPECT_EQ(std::memcmp(a.get(), b.get(), platform::LocalSize(info)), 0);
  EXPECT_EQ(std::memcmp(c.get(), d.get(), platform::LocalSize(bits)), 0);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(a.get());
  EXPECT_EQ(header->biSize, 40u);
  EXPECT_EQ(header->biWidth, 5);
  EXPECT_EQ(header->biHeight, 3);  // bottom-up
  EXPECT_EQ(header->biBitCount, GetParam().depth);
  EXPECT_EQ(header->biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(platform::LocalSize(bits), static_cast<std::size_t>(DibStride(5, GetParam().depth) * 3));
}

TEST_P(SpiInterfaceTest, PictureInformationFromFileAndMemory) {
  SpiPictureInfo info = {};
  ASSERT_EQ(m_plugin.GetPictureInfo(m_file.c_str(), &info), 0);
  EXPECT_EQ(info.left, 0);
  EXPECT_EQ(info.top, 0);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 3);
  EXPECT_EQ(info.colorDepth, GetParam().depth);
  EXPECT_EQ(info.hTextInfo, nullptr);
  SpiPictureInfo fromMemory = {};
  ASSERT_EQ(m_plugin.Entries().m_pfnGetPictureInfo(reinterpret_cast<const char*>(m_sample.data()),
                                         static_cast<LONG_PTR>(m_sample.size()), 1, &fromMemory),
            0);
  EXPECT_EQ(std::memcmp(&info, &fromMemory, sizeof info), 0);
}

// A picture behind 128 bytes of something else (a MacBinary header) is recognised and
// decoded on the host's retry at offset 128.
TEST_P(SpiInterfaceTest, APictureAtOffset128DecodesOnTheRetry) {
  Bytes wrapped(128 + m_sample.size(), 0x5A);
  std::copy(m_sample.begin(), m_sample.end(), wrapped.begin() + 128);
  const std::string path = m_dir.Write(std::string("wrapped") + GetParam().extension, wrapped);
  EXPECT_NE(m_plugin.IsSupportedFile(path.c_str()), 0);
  HLOCAL info = nullptr, bits = nullptr;
  EXPECT_NE(m_plugin.Entries().m_pfnGetPicture(path.c_str(), 0, 0, &info, &bits, nullptr, 0), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  CSpiPluginList plugins;
  ASSERT_EQ(plugins.LoadDirectory(spi_test::PluginFolder().c_str()), 5);
  CDibImage dib;
  int width = 0, height = 0;
  EXPECT_TRUE(ReadPictureByPluginsInto(plugins, path.c_str(), dib, width, height));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
}

struct ProgressLog {
  std::vector<std::pair<int, int>> calls;
  int stopAt = -1;  // the call (from 0) that asks to stop; -1: none
};

int WINAPI Record(int done, int total, LONG_PTR user) {
  auto* log = reinterpret_cast<ProgressLog*>(user);
  log->calls.emplace_back(done, total);
  return static_cast<int>(log->calls.size()) - 1 == log->stopAt ? 1 : 0;
}

TEST_P(SpiInterfaceTest, ProgressRunsFromNothingToAll) {
  ProgressLog log;
  HLOCAL info = nullptr, bits = nullptr;
  ASSERT_EQ(FromMemory(m_sample, &info, &bits, Record, reinterpret_cast<LONG_PTR>(&log)), 0);
  platform::LocalFree(info);
  platform::LocalFree(bits);
  ASSERT_GE(log.calls.size(), 2u);
  EXPECT_EQ(log.calls.front().first, 0);
  EXPECT_EQ(log.calls.back().first, log.calls.back().second);
  for (std::size_t i = 1; i < log.calls.size(); ++i) {
    EXPECT_GE(log.calls[i].first, log.calls[i - 1].first);
    EXPECT_EQ(log.calls[i].second, log.calls[0].second);
  }
}

TEST_P(SpiInterfaceTest, ACallbackThatAsksToStopIsHonouredAtEveryCall) {
  ProgressLog all;
  HLOCAL info = nullptr, bits = nullptr;
  ASSERT_EQ(FromMemory(m_sample, &info, &bits, Record, reinterpret_cast<LONG_PTR>(&all)), 0);
  platform::LocalFree(info);
  platform::LocalFree(bits);
  for (int stop = 0; stop < static_cast<int>(all.calls.size()); ++stop) {
    SCOPED_TRACE(stop);
    ProgressLog log;
    log.stopAt = stop;
    info = bits = nullptr;
    EXPECT_EQ(FromMemory(m_sample, &info, &bits, Record, reinterpret_cast<LONG_PTR>(&log)), 1);
    EXPECT_EQ(info, nullptr);  // nothing handed back (and, natively, nothing leaked)
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(static_cast<int>(log.calls.size()), stop + 1);  // not asked again
  }
}

TEST_P(SpiInterfaceTest, BadCallsGetTheirCodes) {
  HLOCAL info = nullptr, bits = nullptr;
  auto getPicture = [&](const char* buf, LONG_PTR len, unsigned flags, HLOCAL* i, HLOCAL* b) {
    return m_plugin.Entries().m_pfnGetPicture(buf, len, flags, i, b, nullptr, 0);
  };
  EXPECT_EQ(getPicture(m_file.c_str(), 0, 0, nullptr, &bits), 8);
  EXPECT_EQ(getPicture(m_file.c_str(), 0, 0, &info, nullptr), 8);
  EXPECT_EQ(getPicture(nullptr, 0, 0, &info, &bits), 8);
  EXPECT_EQ(getPicture(m_file.c_str(), 0, 0x100, &info, &bits), -1);  // no other output than handles
  EXPECT_EQ(getPicture(m_file.c_str(), 0, 2, &info, &bits), -1);      // no other input than file and memory
  EXPECT_EQ(getPicture((m_dir.path() / "missing").string().c_str(), 0, 0, &info, &bits), 6);
  EXPECT_EQ(getPicture(m_file.c_str(), static_cast<LONG_PTR>(m_sample.size() + 1), 0, &info, &bits), 6);
  const std::string junk = m_dir.Write("junk", Bytes(300, 0x11));
  EXPECT_EQ(getPicture(junk.c_str(), 0, 0, &info, &bits), 2);
  Bytes cut(m_sample.begin(), m_sample.begin() + static_cast<std::ptrdiff_t>(m_sample.size() / 2));
  EXPECT_EQ(FromMemory(cut, &info, &bits), 3);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(bits, nullptr);
  SpiPictureInfo pictureInfo = {};
  pictureInfo.width = 77;
  EXPECT_EQ(m_plugin.Entries().m_pfnGetPictureInfo(junk.c_str(), 0, 0, &pictureInfo), 2);
  EXPECT_EQ(pictureInfo.width, 77);  // untouched
  EXPECT_EQ(m_plugin.Entries().m_pfnGetPictureInfo(m_file.c_str(), 0, 0, nullptr), 8);
  EXPECT_EQ(m_plugin.Entries().m_pfnGetPreview(m_file.c_str(), 0, 0, &info, &bits, nullptr, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Plugins, SpiInterfaceTest, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// A grey TIFF file of side x side pixels in one strip, of which it holds 16 bytes.
Bytes HugeTiff(std::uint32_t side) {
  Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const std::uint32_t stripBytes = side <= 65535 ? side * side : 0xFFFFFFFFu;
  const struct {
    std::uint16_t tag, type;
    std::uint32_t value;
  } entries[] = {{256, 4, side}, {257, 4, side}, {258, 3, 8},      {259, 3, 1},         {262, 3, 1},
                 {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, side}, {279, 4, stripBytes}};
  testing_support::Put16(out, 9);
  for (const auto& e : entries) {
    testing_support::Put16(out, e.tag);
    testing_support::Put16(out, e.type);
    testing_support::Put32(out, 1);
    testing_support::Put32(out, e.value);
  }
  testing_support::Put32(out, 0);
  out.insert(out.end(), 16, 0x80);
  return out;
}

// A bare JPEG XL codestream whose header gives width x height (each at most 2^30) and
// default metadata, and nothing of the picture.
Bytes HugeJxl(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0xFF, 0x0A};
  std::uint64_t bits = 0;
  int used = 0;
  auto put = [&](std::uint64_t value, int count) {  // least significant bit first
    bits |= value << used;
    used += count;
    while (used >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      used -= 8;
    }
  };
  put(0, 1);           // not small
  put(3, 2);           // height - 1 in 30 bits
  put(height - 1, 30);
  put(0, 3);           // no ratio: the width follows
  put(3, 2);
  put(width - 1, 30);
  put(1, 1);           // all metadata default
  put(0, 7);
  out.insert(out.end(), 16, 0);
  return out;
}

// Sizes beyond the bound of the program's own readers are refused before anything of
// the picture's size is allocated (natively the sanitizer refuses any single
// allocation above 1 GiB in this test, see CMakeLists.txt).
TEST(SpiBoundTest, HugePicturesAreRefusedBeforeAllocation) {
  spi_fixtures::GifFixture gif;
  gif.screenWidth = 65535;
  gif.screenHeight = 65535;
  gif.globalPalette = {0, 0, 0, 255, 255, 255};
  gif.indexes = Bytes(6, 0);
  // A 32-bit libtiff already refuses to open the largest TIFF (the sizes it works
  // out pass its 32-bit sizes): a damaged file.
  const int hugest = sizeof(void*) == 4 ? 3 : 4;
  const struct {
    const char* what;
    const char* plugin;
    Bytes file;
    int code;
  } pictures[] = {{"gif of 65535 a side", "gif", spi_fixtures::MakeGif(gif), 4},
                  {"tiff of 60000 a side", "tiff", HugeTiff(60000), 4},
                  // Its 24-bit size passes 64 bits.
                  {"tiff of 2^31 - 1 a side", "tiff", HugeTiff(0x7FFFFFFF), hugest},
                  {"jxl of 60000 a side", "jxl", HugeJxl(60000, 60000), 4},
                  {"jxl of 2^30 by 2", "jxl", HugeJxl(1u << 30, 2), 4}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.what);
    CSpiPlugin plugin;
    ASSERT_EQ(plugin.Load(spi_test::PluginFile(p.plugin).c_str()), 1);
    HLOCAL info = nullptr, bits = nullptr;
    EXPECT_EQ(plugin.Entries().m_pfnGetPicture(reinterpret_cast<const char*>(p.file.data()),
                                     static_cast<LONG_PTR>(p.file.size()), 1, &info, &bits, nullptr, 0),
              p.code);
    SpiPictureInfo pictureInfo = {};
    EXPECT_EQ(plugin.Entries().m_pfnGetPictureInfo(reinterpret_cast<const char*>(p.file.data()),
                                         static_cast<LONG_PTR>(p.file.size()), 1, &pictureInfo),
              p.code);
  }
}

}  // namespace
