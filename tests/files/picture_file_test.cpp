#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "files/picture_file.h"
#include "files/picture_loader.h"
#include "platform/text.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// The two ways in: the viewer's loader (into its spare, then exchanged with the picture
// shown) and ReadPicture (a buffer of its own, then taken over). Both run the one
// dispatch and must give the same outcome.
struct Reader {
  const char* name;
  BOOL (*read)(const std::string& path, CSpiPluginList& plugins, CDibImage& dib, int& width, int& height);
};
const Reader kReaders[] = {
    {"CPictureLoader::Read",
     [](const std::string& path, CSpiPluginList& plugins, CDibImage& dib, int& width, int& height) {
       CPictureLoader loader(plugins);
       return loader.Read(path, dib, width, height);
     }},
    {"ReadPicture", ReadPicture},
};

TEST(PictureFile, ExtensionIsTheLowerCasedTextAfterTheLastDot) {
  struct Case {
    const char* path;
    const char* extension;
  };
  const Case cases[] = {
      {"C:\\Pictures\\Photo.JPG", "jpg"},
      {"C:\\Pictures\\Photo.Jpeg", "jpeg"},
      {"C:\\a\\b.tar.PNG", "png"},
      {"C:\\a.b\\name", "b\\name"},  // a dot in a folder name counts
      {"C:\\Pictures\\README", "c:\\pictures\\readme"},  // no dot: the whole path
      {"name.", ""},
      // Double-byte characters whose second byte is "\" or a capital stay whole.
      {"C:\\\x95\x5C.BMP", "bmp"},
      {"C:\\x.\x83\x41\x82\x60", "\x83\x41\x82\x81"},  // ア then full-width Ａ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetExtension(c.path), c.extension);
  }
}

TEST(PictureFile, ReaderIsChosenByExtension) {
  struct Case {
    const char* path;
    PictureReader reader;
  };
  const Case cases[] = {
      {"a.jpg", PictureReader::kJpeg},  {"a.JPG", PictureReader::kJpeg},
      {"a.Jpeg", PictureReader::kJpeg}, {"a.png", PictureReader::kPng},
      {"a.PNG", PictureReader::kPng},   {"a.bmp", PictureReader::kBmp},
      {"a.BMP", PictureReader::kBmp},   {"a.jpe", PictureReader::kPlugin},
      {"a.jfif", PictureReader::kPlugin}, {"a.tif", PictureReader::kPlugin},
      {"C:\\a.b\\name", PictureReader::kPlugin}, {"a.png.txt", PictureReader::kPlugin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ChooseReader(c.path), c.reader);
    EXPECT_EQ(IsJpegExtension(c.path), c.reader == PictureReader::kJpeg);
    EXPECT_EQ(IsPngExtension(c.path), c.reader == PictureReader::kPng);
    EXPECT_EQ(IsBmpExtension(c.path), c.reader == PictureReader::kBmp);
  }
}

TEST(PictureFile, PathIsLowerCasedWithMultiByteRules) {
  EXPECT_EQ(LowerPath("C:\\Pictures\\Photo.JPG"), "c:\\pictures\\photo.jpg");
  // 表 (0x95 0x5C), ソ (0x83 0x5C) and ア (0x83 0x41) keep their second bytes.
  EXPECT_EQ(LowerPath("X\\\x95\x5CY\x83\x5C\x83\x41Z"), "x\\\x95\x5Cy\x83\x5C\x83\x41z");
  // Full-width Ａ-Ｚ, Greek and Cyrillic capitals become small letters.
  EXPECT_EQ(LowerPath("\x82\x60\x82\x79\x83\x9F\x84\x40\x84\x4F\x84\x60"),
            "\x82\x81\x82\x9A\x83\xBF\x84\x70\x84\x80\x84\x91");
  // Roman numerals Ⅰ and Ⅹ, in the NEC row and in the IBM extension rows.
  EXPECT_EQ(LowerPath("\x87\x54\x87\x5D\xFA\x4A\xFA\x53"), "\xFA\x40\xFA\x49\xFA\x40\xFA\x49");
  // A lead byte at the very end is left as it is.
  EXPECT_EQ(LowerPath("A\x82"), "a\x82");
  EXPECT_TRUE(platform::IsLeadByte(0x81));
  EXPECT_TRUE(platform::IsLeadByte(0xFC));
  EXPECT_FALSE(platform::IsLeadByte(0x5C));
  EXPECT_FALSE(platform::IsLeadByte(0xA0));  // half-width katakana are single bytes
}

TEST(PictureFile, BothReadsDispatchAndKeepThePictureOnFailure) {
  TempDir dir;
  fixtures::JpegFixture jpeg;
  jpeg.samples.assign(3 * 2 * 3, 100);
  fixtures::PngFixture png;
  png.width = 5;
  png.height = 4;
  png.rows.assign(5 * 4 * 3, 60);
  const auto jpegFile = fixtures::MakeJpeg(jpeg);
  const auto pngFile = fixtures::MakePng(png);
  fixtures::BmpFixture bmpFixture;
  bmpFixture.width = 2;
  bmpFixture.height = 1;
  const auto bmp = fixtures::MakeBmp(bmpFixture);

  struct Case {
    const char* name;
    const testing_support::Bytes* bytes;
    BOOL result;
    int width, height, bitCount;
  };
  const Case cases[] = {
      {"PHOTO.JPG", &jpegFile, TRUE, 3, 2, 24},
      {"photo.Jpeg", &jpegFile, TRUE, 3, 2, 24},
      {"PIC.PNG", &pngFile, TRUE, 5, 4, 24},
      {"SMALL.BMP", &bmp, TRUE, 2, 1, 24},
      {"photo.jpe", &jpegFile, FALSE, 0, 0, 0},   // the plug-ins' extension
      {"pic.bmp", &pngFile, FALSE, 0, 0, 0},      // never offered to the plug-ins
      {"C:/a.b/name", &jpegFile, FALSE, 0, 0, 0},
  };
  for (const Reader& reader : kReaders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(reader.name) + " " + c.name);
      const std::string path = dir.Write(c.name[0] == 'C' ? "a.b/name" : c.name, *c.bytes);
      // The buffer holds a picture already: a failed read must leave it as it was.
      CDibImage dib;
      dib.Create(7, 5, 24);
      ASSERT_NE(dib.CreateSection(nullptr), nullptr);
      for (int y = 0; y < 5; ++y) std::memset(dib.GetPixelAddress(0, y), 0x5A, 7 * 3);
      CSpiPluginList noPlugins;
      int width = 0, height = 0;
      ASSERT_EQ(reader.read(path, noPlugins, dib, width, height), c.result);
      if (c.result) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(dib.GetWidth(), c.width);
        EXPECT_EQ(dib.GetHeight(), c.height);
        EXPECT_EQ(dib.GetBitCount(), c.bitCount);
      } else {
        EXPECT_EQ(dib.GetWidth(), 7);
        EXPECT_EQ(dib.GetHeight(), 5);
        for (int y = 0; y < 5; ++y) {
          const BYTE* row = dib.GetPixelAddress(0, y);
          EXPECT_TRUE(std::all_of(row, row + 7 * 3, [](BYTE b) { return b == 0x5A; })) << "row " << y;
        }
      }
    }
  }
}

#ifdef _WIN32
// Paths are handed to the readers in the ANSI code page: a Japanese file name whose
// characters end in 0x5C ("表" and "ソ") opens like any other.
TEST(PictureFile, ReadsFilesNamedInTheAnsiCodePage) {
  TempDir dir;
  fixtures::JpegFixture jpeg;
  jpeg.samples.assign(3 * 2 * 3, 100);
  fixtures::PngFixture png;
  png.rows.assign(3 * 2 * 3, 60);
  const std::string jpegSource = dir.Write("source.jpg", fixtures::MakeJpeg(jpeg));
  const std::string pngSource = dir.Write("source.png", fixtures::MakePng(png));
  const std::string folder = dir.path().string() + "\\\x95\x5C\x83\x5C";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  for (const Reader& reader : kReaders) {
    for (const auto& [source, name] : {std::pair{jpegSource, "\\\x95\x5C.JPG"},
                                       std::pair{pngSource, "\\\x83\x5C.Png"}}) {
      const std::string path = folder + name;
      SCOPED_TRACE(std::string(reader.name) + " " + path);
      ASSERT_TRUE(CopyFileA(source.c_str(), path.c_str(), FALSE));
      CDibImage dib;
      CSpiPluginList plugins;
      int width = 0, height = 0;
      EXPECT_TRUE(reader.read(path, plugins, dib, width, height));
      EXPECT_EQ(width, 3);
    }
  }
}
#endif

}  // namespace
