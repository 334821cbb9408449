// milaro-tool effect, called in-process on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "effects/lifegame_effect.h"
#include "effects/tunnel_effect.h"
#include "image/dib_image.h"
#include "tests/effects/pictures.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/test_files.h"
#include "tools/milaro-tool/commands.h"

namespace {

using testing_support::Bytes;

// The words start at the effect's name, with no program or command name before it. The list is
// taken by value because argv points into its strings, which must stay alive and writable until
// RunEffect returns; an empty list gives a count of 0.
int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  return RunEffect(static_cast<int>(argv.size()), argv.data());
}

// A BMP file of w x h pixels at `bits` per pixel, pixel bytes all `value`.
Bytes Bmp(int w, int h, int bits, std::uint8_t value) {
  fixtures::BmpFixture f;
  f.width = w;
  f.height = h;
  f.bitCount = bits;
  // Sized by the stride and not the width, as BMP rows are padded to four bytes: 23 pixels at 24
  // bits are 69 bytes, stored as 72. The padding gets the value too.
  f.rows = Bytes(f.Stride() * static_cast<std::size_t>(h), value);
  return fixtures::MakeBmp(f);
}

TEST(ToolEffect, WritesTheLastFrameOfTheEffect) {
  testing_support::TempDir dir;
  const std::string input = dir.Write("in.bmp", Bmp(23, 17, 24, 90));
  const std::string output = (dir.path() / "out.bmp").string();
  ASSERT_EQ(RunTool({"lifegame", "--frames", "7", input, output}), 0);

  CDibImage expected;
  ASSERT_TRUE(expected.ReadBmp(input.c_str()));
  {
    // Stepped directly on this thread, with no window to tell, seven times to match --frames 7.
    // The inner scope ends the effect before its picture is compared.
    CLifeGameEffect life(nullptr, &expected);
    for (int i = 0; i < 7; ++i) life.Step();
  }
  CDibImage written;
  ASSERT_TRUE(written.ReadBmp(output.c_str()));
  EXPECT_EQ(written.GetBitCount(), 24);
  EXPECT_EQ(effects_test::Pixels(written), effects_test::Pixels(expected));
}

TEST(ToolEffect, GeneratedPicturesAndSeedsAreRepeatable) {
  testing_support::TempDir dir;
  const std::string a = (dir.path() / "a.bmp").string();
  const std::string b = (dir.path() / "b.bmp").string();
  const std::string c = (dir.path() / "c.bmp").string();
  // 4294967295 is the largest 32-bit seed; one more is a usage error below. The second run gives
  // the same options in another order, so equal files show that order does not matter either.
  ASSERT_EQ(RunTool({"fire", "--frames", "20", "--seed", "4294967295", "--gen", "40x30", a}), 0);
  ASSERT_EQ(RunTool({"fire", "--gen", "40x30", "--seed", "4294967295", "--frames", "20", b}), 0);
  ASSERT_EQ(RunTool({"fire", "--frames", "20", "--seed", "7", "--gen", "40x30", c}), 0);
  EXPECT_EQ(testing_support::ReadAll(a), testing_support::ReadAll(b));
  // Only the seed differs from the first run, so a seed that was read but not used would fail
  // here.
  EXPECT_NE(testing_support::ReadAll(a), testing_support::ReadAll(c));
  CDibImage image;
  ASSERT_TRUE(image.ReadBmp(a.c_str()));
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_EQ(image.GetHeight(), 30);
}

TEST(ToolEffect, RefusesPicturesThatAreNot24Bit) {
  testing_support::TempDir dir;
  const std::string input = dir.Write("in8.bmp", Bmp(8, 8, 8, 3));
  const std::string output = (dir.path() / "out.bmp").string();
  // Exit code 1 is for a picture that cannot be used, here 8-bit or missing; a wrong command line
  // gives 2.
  EXPECT_EQ(RunTool({"tunnel", "--frames", "1", input, output}), 1);
  EXPECT_EQ(RunTool({"tunnel", "--frames", "1", (dir.path() / "missing.bmp").string(), output}), 1);
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(ToolEffect, UsageErrors) {
  testing_support::TempDir dir;
  const std::string output = (dir.path() / "out.bmp").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"sparkle", "--frames", "1", "--gen", "4x4", output},
      {"fire", "--gen", "4x4", output},
      {"fire", "--frames", "-1", "--gen", "4x4", output},
      {"fire", "--frames", "x", "--gen", "4x4", output},
      {"fire", "--frames", "1", "--seed", "4294967296", "--gen", "4x4", output},
      {"fire", "--frames", "1", "--gen", "0x4", output},
      {"fire", "--frames", "1", "--gen", "4by4", output},
      {"fire", "--frames", "1", "--gen", "99999x4", output},
      {"fire", "--frames", "1", "--gen", "4x4"},
      {"fire", "--frames", "1", "--gen", "4x4", output, "extra"},
      {"fire", "--frames", "1", "--bogus", "--gen", "4x4", output},
      {"fire", "--frames"},
  };
  // An empty list has no args[0] to print. The word count helps tell the many "fire" rows apart.
  for (const auto& args : cases) EXPECT_EQ(RunTool(args), 2) << (args.empty() ? "" : args[0]) << " " << args.size();
  // The rows share one output path, so a single look after the loop covers them all.
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(ToolEffect, ZeroFramesWritesThePicture) {
  testing_support::TempDir dir;
  const std::string input = dir.Write("in.bmp", Bmp(5, 3, 24, 200));
  const std::string output = (dir.path() / "out.bmp").string();
  // --time takes no value: had it taken the next word, the input path would be lost.
  ASSERT_EQ(RunTool({"ripple", "--frames", "0", "--time", input, output}), 0);
  CDibImage a, b;
  ASSERT_TRUE(a.ReadBmp(input.c_str()));
  ASSERT_TRUE(b.ReadBmp(output.c_str()));
  EXPECT_EQ(effects_test::Pixels(a), effects_test::Pixels(b));
}

}  // namespace
