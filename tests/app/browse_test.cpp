// Stepping through the pictures of a folder: the commands, the keys, the questions at
// either end, and folders that change behind the viewer's back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/resource.h"
#include "files/picture_file.h"
#include "framework/text.h"
#include "tests/app/app_harness.h"
#include "tests/image/codec_fixtures.h"
#include "tests/plugins/testspi_files.h"

namespace {

using namespace app_test;
using testing_support::TempDir;

constexpr wchar_t kWrapToFirst[] = L"最後に到達しました。一番初めを表示しますか？";
constexpr wchar_t kWrapToLast[] = L"最初に到達しました。一番最後を表示しますか？";

class BrowseTest : public RunningAppTest {
 protected:
  // a.jpg, B.PNG and c.bmp, and a sub-folder named x.jpg. Written long ago, so that
  // the next picture decoded ahead is taken by the step (a file written in the last
  // two seconds is always read afresh).
  void MakeFolder() {
    const auto data = std::filesystem::current_path() / "data";
    m_a = m_dir.Write("a.jpg", testing_support::ReadAll(data / "small.jpg"));
    m_b = m_dir.Write("B.PNG", testing_support::ReadAll(data / "small.png"));
    m_c = m_dir.Write("c.bmp", MakeBmp(30, 20));
    std::filesystem::create_directory(m_dir.path() / "x.jpg");
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
      EXPECT_TRUE(testing_support::AgeFile(entry.path()));
    EXPECT_TRUE(testing_support::AgeFile(m_dir.path()));
  }

  // Pumps until the picture decoded ahead is done, as a user pausing would let it.
  static bool AheadDone() {
    return PumpUntil(10000, [] { return !Doc()->Browser().Loader().PrefetchBusy(); });
  }

  static std::string Lower(std::string path) {
    for (char& c : path) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return path;
  }

  TempDir m_dir;
  std::string m_a, m_b, m_c;
};

// Runs `step` while a second thread answers the message box it shows with `answer`;
// returns the box's text, empty when no box came within `seconds`.
std::wstring Answering(UINT answer, const std::function<void()>& step, int seconds = 20) {
  std::wstring text;
  {
    DialogAnswerer answerer(
        [&](HWND dlg) {
          text = WindowText(::GetDlgItem(dlg, 0xFFFF));
          ::PostMessageW(dlg, WM_COMMAND, answer, 0);
        },
        seconds);
    step();
    Pump();
  }
  return text;
}

TEST_F(BrowseTest, StepsBothWaysAndSkipsFolders) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_b));
  const std::vector<std::string> expected = {Lower(m_a), Lower(m_b), Lower(m_c)};
  EXPECT_EQ(Doc()->ListPictureFiles(), expected);

  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
  EXPECT_EQ(PaneText(1), L"30x20 (24BPP)");
  Command(ID_FILE_PREVIOUS);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_b));
  PressKey(VK_BACK);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));
  PressKey(VK_SPACE);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_b));
  PressKey('F', true);  // the accelerator moves on the press, the release adds nothing
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
  PressKey('B', true);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_b));
}

TEST_F(BrowseTest, AsksAtEitherEndAndWrapsOnYesOnly) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_c));
  EXPECT_EQ(Answering(IDNO, [] { Command(ID_FILE_NEXT); }), kWrapToFirst);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
  EXPECT_EQ(Answering(IDYES, [] { PressKey(VK_SPACE); }), kWrapToFirst);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));

  EXPECT_EQ(Answering(IDNO, [] { PressKey(VK_BACK); }), kWrapToLast);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_PREVIOUS); }), kWrapToLast);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
  EXPECT_EQ(PaneText(1), L"30x20 (24BPP)");
}

TEST_F(BrowseTest, AnUnreadableNeighbourAsksTheQuestionOfThatDirection) {
  MakeFolder();
  m_dir.Write("x.bmp", {'t', 'e', 'x', 't'});  // a picture by its name only
  ASSERT_TRUE(Doc()->OpenPicture(m_c));
  EXPECT_EQ(Doc()->ListPictureFiles().size(), 4u);
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_NEXT); }), kWrapToFirst);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));
  // Wrapping backwards lands on the unreadable file: nothing changes.
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_PREVIOUS); }), kWrapToLast);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));
}

TEST_F(BrowseTest, TheCurrentFileDeletedBehindTheViewersBack) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_b));
  std::filesystem::remove(m_b);
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_NEXT); }), kWrapToFirst);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_a));
  ASSERT_TRUE(Doc()->OpenPicture(m_c));
  std::filesystem::remove(m_c);
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_PREVIOUS); }, 2), L"");  // one picture left: no step
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
}

TEST_F(BrowseTest, AFolderWithOnePictureOrNoFileDoesNothing) {
  const std::string only = m_dir.Write("only.bmp", MakeBmp(10, 10));
  // No file yet: the keys only stop a running effect (here on the view-sized canvas).
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(Answering(IDYES, [] { PressKey(VK_SPACE); }, 2), L"");
  EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(Doc()->m_strPath, "");

  ASSERT_TRUE(Doc()->OpenPicture(only));
  EXPECT_EQ(Answering(IDYES, [] { PressKey(VK_SPACE); }, 2), L"");
  EXPECT_EQ(Answering(IDYES, [] { Command(ID_FILE_PREVIOUS); }, 2), L"");
  EXPECT_EQ(Doc()->m_strPath, Lower(only));
}

TEST_F(BrowseTest, FilesOnlyAPlugInReadsAreInTheListing) {
  const auto spiDir = m_dir.path() / "spi";
  testspi::Install(spiDir, "pgm");
  RestartWithPlugInFolder(spiDir.string());
  MakeFolder();
  const std::string gray = m_dir.Write("d.pgm", testspi::Pgm(7, 5, testing_support::Bytes(35, 0x80)));
  m_dir.Write("e.txt", {'n', 'o'});
  ASSERT_TRUE(Doc()->OpenPicture(m_c));
  Command(ID_FILE_NEXT);
  EXPECT_EQ(Doc()->m_strPath, Lower(gray));
  EXPECT_EQ(PaneText(1), L"7x5 (24BPP)");
}

// The picture a file gives when it is read at once, row bytes only.
testing_support::Bytes ReadNow(const std::string& path) {
  CSpiPluginList none;
  CDibImage dib;
  int width = 0, height = 0;
  if (!ReadPicture(path, none, dib, width, height)) return {};
  return testing_support::Bytes(dib.m_pBits, dib.m_pBits + static_cast<std::size_t>(dib.m_nStride) * height);
}

// Steps with pauses and steps in quick succession, both ways, with the keys and the
// commands: each shows exactly the picture its file gives, and the steps after a pause
// take the picture decoded ahead.
TEST_F(BrowseTest, PicturesDecodedAheadAreThePicturesOfTheFiles) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_a));
  struct {
    std::function<void()> act;
    const std::string* expected;
    bool pause;
  } steps[] = {
      {[] { PressKey(VK_SPACE); }, &m_b, true},      {[] { PressKey(VK_SPACE); }, &m_c, true},
      {[] { PressKey(VK_BACK); }, &m_b, false},      {[] { PressKey(VK_BACK); }, &m_a, true},
      {[] { Command(ID_FILE_NEXT); }, &m_b, true},   {[] { PressKey('F', true); }, &m_c, false},
      {[] { PressKey('B', true); }, &m_b, true},     {[] { Command(ID_FILE_PREVIOUS); }, &m_a, true},
  };
  const int usedBefore = Doc()->Browser().Loader().PrefetchesUsed();
  for (auto& step : steps) {
    step.act();
    EXPECT_EQ(Doc()->m_strPath, Lower(*step.expected));
    EXPECT_EQ(WindowText(Frame()), L" Milaro [" + framework::Widen(Lower(*step.expected), CP_ACP) + L"]");
    EXPECT_EQ(Pixels(), ReadNow(*step.expected)) << *step.expected;
    if (step.pause) {
      ASSERT_TRUE(AheadDone());
    }
  }
  EXPECT_GE(Doc()->Browser().Loader().PrefetchesUsed() - usedBefore, 3);
}

// A file changed after its picture was decoded ahead is read again.
TEST_F(BrowseTest, AFileChangedAfterItWasDecodedAheadIsReadAgain) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_a));
  PressKey(VK_SPACE);
  ASSERT_TRUE(AheadDone());  // c.bmp decoded ahead
  m_dir.Write("c.bmp", MakeBmp(12, 9));
  PressKey(VK_SPACE);
  EXPECT_EQ(Doc()->m_strPath, Lower(m_c));
  EXPECT_EQ(PaneText(1), L"12x9 (24BPP)");
  EXPECT_EQ(Pixels(), ReadNow(m_c));
}

// A JPEG of camera size after B.PNG in the folder, written long ago: after a step to
// B.PNG its decode ahead is still running when the next command comes.
std::string WriteLargeNeighbour(TempDir& dir) {
  fixtures::JpegFixture f;
  f.width = 4000;
  f.height = 3000;
  f.samples.resize(static_cast<std::size_t>(f.width) * f.height * 3);
  for (std::size_t i = 0; i < f.samples.size(); ++i) f.samples[i] = static_cast<std::uint8_t>((i * 7 + i / 4099) & 0xFF);
  const std::string path = dir.Write("b2.jpg", fixtures::MakeJpeg(f));
  EXPECT_TRUE(testing_support::AgeFile(path));
  EXPECT_TRUE(testing_support::AgeFile(dir.path()));
  return path;
}

// Starting an effect drops the decode ahead at once (it is running when the effect
// starts); the next step reads the picture afresh and shows it right.
TEST_F(BrowseTest, AnEffectStopsTheDecodeAhead) {
  MakeFolder();
  const std::string large = WriteLargeNeighbour(m_dir);
  ASSERT_TRUE(Doc()->OpenPicture(m_a));
  ASSERT_TRUE(AheadDone());
  PressKey(VK_SPACE);  // B.PNG; b2.jpg decoded ahead
  ASSERT_EQ(Doc()->m_strPath, Lower(m_b));
  ASSERT_TRUE(Doc()->Browser().Loader().PrefetchBusy()) << "b2.jpg was not being decoded ahead";
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(ViewObject()->m_effect.HasEffect());
  EXPECT_FALSE(Doc()->Browser().Loader().PrefetchBusy());
  Command(ID_DEMO_STOP);
  const int used = Doc()->Browser().Loader().PrefetchesUsed();
  PressKey(VK_SPACE);
  EXPECT_EQ(Doc()->m_strPath, Lower(large));
  EXPECT_EQ(Doc()->Browser().Loader().PrefetchesUsed(), used) << "the dropped decode was used";
  EXPECT_EQ(Pixels(), ReadNow(large));
}

// Closing the program while a large picture is decoded ahead ends it promptly.
TEST_F(BrowseTest, ClosingWhileDecodingAhead) {
  MakeFolder();
  WriteLargeNeighbour(m_dir);
  ASSERT_TRUE(Doc()->OpenPicture(m_a));
  ASSERT_TRUE(AheadDone());
  PressKey(VK_SPACE);  // B.PNG; b2.jpg decoded ahead
  ASSERT_EQ(Doc()->m_strPath, Lower(m_b));
  ASSERT_TRUE(Doc()->Browser().Loader().PrefetchBusy()) << "b2.jpg was not being decoded ahead";
  Quit();
}

// An effect started after a step does not keep the spare picture of the reads beside
// the shown one and its own copy: the spare's memory is given back.
TEST_F(BrowseTest, StartingAnEffectGivesBackTheSparePicture) {
  MakeFolder();
  ASSERT_TRUE(Doc()->OpenPicture(m_a));
  Command(ID_FILE_NEXT);
  ASSERT_EQ(Doc()->m_strPath, Lower(m_b));
  ASSERT_TRUE(AheadDone());
  ASSERT_GT(Doc()->Browser().Loader().SpareBytes(), 0);
  for (const UINT effect : {ID_DEMO_FIRE, ID_DEMO_RIPPLE, ID_DEMO_TUNNEL, ID_DEMO_LIFEGAME}) {
    SCOPED_TRACE(effect);
    Command(effect);
    EXPECT_EQ(Doc()->Browser().Loader().SpareBytes(), 0);
    Command(ID_DEMO_STOP);
    // A step reads into the spare again.
    Command(ID_FILE_PREVIOUS);
    ASSERT_EQ(Doc()->m_strPath, Lower(m_a));
    ASSERT_GT(Doc()->Browser().Loader().SpareBytes(), 0);
    Command(ID_FILE_NEXT);
    ASSERT_TRUE(AheadDone());
  }
}

}  // namespace
