// The 64-bit program's 32-bit plug-ins: the real helper program beside the test,
// started by the real plug-in list, loading the 32-bit test plug-ins (the stdcall
// interface and its 26-byte record) while the 64-bit ones load in process.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "files/prefetch.h"
#include "platform/helper_process.h"
#include "platform/local_memory.h"
#include "plugins/plugin_picture.h"
#include "plugins/spi_helper_protocol.h"
#include "plugins/spi_helper.h"
#include "plugins/spi_picture.h"
#include "plugins/spi_plugin_list.h"
#include "tests/image/codec_fixtures.h"
#include "tests/plugins/testspi_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// A 5 x 3 PPM: odd width, so every depth has padded rows.
Bytes Samples() {
  Bytes rgb;
  for (int i = 0; i < 5 * 3; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(17 * i));
    rgb.push_back(static_cast<std::uint8_t>(255 - 9 * i));
    rgb.push_back(static_cast<std::uint8_t>(i * i));
  }
  return rgb;
}

// The picture's rows, bottom row first, as the list's read converts them.
Bytes Decode(CSpiPluginList& list, const std::string& file) {
  CDibImage dib;
  int width = 0, height = 0;
  if (!ReadPictureByPluginsInto(list, file.c_str(), dib, width, height)) return {};
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = dib.GetPixelAddress(0, y);
    pixels.insert(pixels.end(), row, row + width * 3);
  }
  return pixels;
}

// The number of helper processes running.
int Helpers() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL ok = ::Process32First(snap, &entry); ok; ok = ::Process32Next(snap, &entry))
    n += _stricmp(entry.szExeFile, CSpiHelper::kProgramName) == 0;
  ::CloseHandle(snap);
  return n;
}

// Waits up to ten seconds for `count` helpers to be running.
bool HelpersBecome(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Helpers() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SpiHelper, StartsWithTheFirst32BitPluginAndEndsWithTheList) {
  TempDir dir;
  testspi::Install(dir.path() / "own", "pgm");
  testspi::Install32(dir.path() / "helper", "pgm");
  ASSERT_TRUE(HelpersBecome(0));
  {
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / "own").string().c_str()), 1);
    EXPECT_EQ(list.GetHelper(), nullptr);
    EXPECT_EQ(Helpers(), 0);
    ASSERT_EQ(list.LoadDirectory((dir.path() / "helper").string().c_str()), 1);
    EXPECT_EQ(Helpers(), 1);
  }
  EXPECT_TRUE(HelpersBecome(0));
}

TEST(SpiHelper, BothKindsLoadFromOneFolderTheProgramsOwnFirst) {
  TempDir dir;
  testspi::Install(dir.path(), "mag");      // this program's kind: in process
  testspi::Install32(dir.path(), "pgm");    // 32-bit: in the helper
  testspi::Install32(dir.path(), "ver_am");  // not a picture plug-in
  testspi::Install32(dir.path(), "noinfo");  // no GetPluginInfo
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(dir.path().string().c_str()), 2);
  EXPECT_FALSE(list[0].IsInHelper());
  EXPECT_EQ(list[0].m_strFileName, "mag.sph");
  EXPECT_TRUE(list[1].IsInHelper());
  EXPECT_EQ(list[1].m_strFileName, "pgm.spi");
  EXPECT_EQ(list[1].m_nType, 0x01);
  EXPECT_EQ(list[1].Module(), nullptr);
  EXPECT_EQ(list.CountFilterEntries(), 2);
  char text[64] = {};
  EXPECT_EQ(list[1].GetPluginInfo(1, text, sizeof text), 19);
  EXPECT_STREQ(text, "Milaro test plug-in");

  const std::string ppm = dir.Write("c.ppm", testspi::Ppm(5, 3, Samples()));
  const std::string mag = dir.Write("c.mag", {'M', 'A', 'G'});
  EXPECT_EQ(list.IsSupported(ppm.c_str()), 1);
  EXPECT_EQ(list.IsSupported(mag.c_str()), 0);
  // A name loaded by an earlier call is skipped, whichever kind it is.
  TempDir again;
  testspi::Install32(again.path(), "pgm8", "PGM.SPI");
  EXPECT_EQ(list.LoadDirectory(again.path().string().c_str()), 0);
}

// Every depth and row order of the 32-bit plug-in gives, through the helper, exactly
// the picture its 64-bit twin gives in process; and the text block arrives.
TEST(SpiHelper, PicturesAreThoseOfTheSamePluginInProcess) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  for (const char* variant : {"pgm", "pgm24td", "pgm32", "pgm8", "pgm8td", "pgm1", "pgm1td", "pgmtext"}) {
    SCOPED_TRACE(variant);
    testspi::Install(dir.path() / variant / "own", variant);
    testspi::Install32(dir.path() / variant / "helper", variant);
    CSpiPluginList own, helper;
    ASSERT_EQ(own.LoadDirectory((dir.path() / variant / "own").string().c_str()), 1);
    ASSERT_EQ(helper.LoadDirectory((dir.path() / variant / "helper").string().c_str()), 1);
    ASSERT_TRUE(helper[0].IsInHelper());
    const Bytes expected = Decode(own, file);
    ASSERT_EQ(expected.size(), 5u * 3 * 3);
    EXPECT_EQ(Decode(helper, file), expected);
  }
  CSpiPluginList list;
  testspi::Install32(dir.path() / "text", "pgmtext");
  ASSERT_EQ(list.LoadDirectory((dir.path() / "text").string().c_str()), 1);
  HLOCAL info = nullptr, bits = nullptr;
  SpiPictureInfo pictureInfo{};
  ASSERT_EQ(list.GetPicture(file.c_str(), &info, &bits, &pictureInfo), CSpiPluginList::kOk);
  EXPECT_EQ(pictureInfo.width, 5);
  EXPECT_EQ(pictureInfo.height, 3);
  ASSERT_NE(pictureInfo.hTextInfo, nullptr);
  {
    platform::ScopedLocalLock text(pictureInfo.hTextInfo);
    EXPECT_STREQ(static_cast<const char*>(text.get()), "Milaro test text");
  }
  platform::LocalFree(pictureInfo.hTextInfo);
  platform::LocalFree(info);
  platform::LocalFree(bits);
}

// A plug-in that prints to standard output and error (a library's warning, a debug
// line, raw bytes on the system's handles) works through the helper as in process:
// nothing it prints reaches the program.
TEST(SpiHelper, APluginThatPrintsGivesThePictureItGivesInProcess) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  testspi::Install(dir.path() / "own", "prints");
  testspi::Install32(dir.path() / "helper", "prints");
  CSpiPluginList own, helper;
  ASSERT_EQ(own.LoadDirectory((dir.path() / "own").string().c_str()), 1);
  ASSERT_EQ(helper.LoadDirectory((dir.path() / "helper").string().c_str()), 1);
  ASSERT_TRUE(helper[0].IsInHelper());
  const Bytes expected = Decode(own, file);
  ASSERT_EQ(expected.size(), 5u * 3 * 3);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(helper.IsSupported(file.c_str()), 1);
    EXPECT_EQ(helper[0].IsSupportedFile(file.c_str()), 1);
    EXPECT_EQ(Decode(helper, file), expected);
    EXPECT_FALSE(helper.GetHelper()->LastCallFailed());
  }
}

// A handle closed when it goes out of scope.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// The helper inherits nothing but its channel: a picture the decode-ahead holds open
// while the helper starts is not held by the helper once the decode is done. The
// picture comes through a pipe (as from a slow share), so that the read is certain to
// be open while the helper starts and to end only when the test sends the bytes; once
// the reader has closed its end, nothing holds it, and the pipe breaks.
TEST(SpiHelper, AHelperStartedDuringADecodeAheadHoldsNoPictureOpen) {
  TempDir dir;
  testspi::Install32(dir.path(), "pgm");
  fixtures::JpegFixture jpeg;
  jpeg.width = 5;
  jpeg.height = 3;
  jpeg.samples = Samples();
  Bytes bytes = fixtures::MakeJpeg(jpeg);
  // Past the end of the picture, enough for whatever block the reader asks for.
  bytes.resize(256 * 1024, 0);
  const std::string name =
      "\\\\.\\pipe\\milaro-test-" + std::to_string(::GetCurrentProcessId()) + "-held.jpg";
  Handle server(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, static_cast<DWORD>(bytes.size()),
                                   static_cast<DWORD>(bytes.size()), 0, nullptr));
  ASSERT_NE(server.h, INVALID_HANDLE_VALUE);
  Handle event(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.h;

  CPrefetcher prefetcher;
  CDibImage target;
  prefetcher.Start(name, platform::FileStamp{}, 1, &target);
  // The reader has opened the picture.
  if (!::ConnectNamedPipe(server.h, &overlapped)) {
    const DWORD error = ::GetLastError();
    ASSERT_TRUE(error == ERROR_PIPE_CONNECTED || error == ERROR_IO_PENDING) << error;
    if (error == ERROR_IO_PENDING) {
      ASSERT_EQ(::WaitForSingleObject(event.h, 30000), WAIT_OBJECT_0);
    }
  }
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(dir.path().string().c_str()), 1);
  ASSERT_TRUE(list[0].IsInHelper());
  ASSERT_TRUE(HelpersBecome(1));

  ::ResetEvent(event.h);
  OVERLAPPED write{};
  write.hEvent = event.h;
  DWORD written = 0;
  if (!::WriteFile(server.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &write))
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  CPrefetcher::Result result;
  ASSERT_TRUE(prefetcher.Finish(name, &result));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.width, 5);
  EXPECT_EQ(result.height, 3);
  // The reader's end is closed: the pipe breaks unless the helper holds a copy.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool broken = false;
  while (!broken && std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    broken = !::PeekNamedPipe(server.h, nullptr, 0, nullptr, &available, nullptr) &&
             ::GetLastError() == ERROR_BROKEN_PIPE;
    if (!broken) std::this_thread::yield();
  }
  EXPECT_TRUE(broken) << "the picture is still held open after its decode";
  EXPECT_EQ(Helpers(), 1);
  ::CancelIo(server.h);
  ::GetOverlappedResult(server.h, &write, &written, TRUE);
}

// One helper hands pictures of changing sizes in turn: a picture that fits the block of
// the one before reuses it, a larger one gets a new block; each is the picture the
// plug-in gives in process.
TEST(SpiHelper, PicturesOfChangingSizesInTurnComeThroughOneHelper) {
  TempDir dir;
  testspi::Install(dir.path() / "own", "pgm");
  testspi::Install32(dir.path() / "helper", "pgm");
  CSpiPluginList own, helper;
  ASSERT_EQ(own.LoadDirectory((dir.path() / "own").string().c_str()), 1);
  ASSERT_EQ(helper.LoadDirectory((dir.path() / "helper").string().c_str()), 1);
  const struct {
    int width, height;
  } sizes[] = {{5, 3}, {64, 40}, {7, 2}, {64, 40}, {301, 99}, {1, 1}, {302, 99}};
  int n = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    Bytes rgb;
    for (int i = 0; i < size.width * size.height * 3; ++i) rgb.push_back(static_cast<std::uint8_t>(i * 7 + n));
    const std::string file =
        dir.Write("p" + std::to_string(n++) + ".ppm", testspi::Ppm(size.width, size.height, rgb));
    const Bytes expected = Decode(own, file);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(size.width * size.height * 3));
    EXPECT_EQ(Decode(helper, file), expected);
  }
  EXPECT_FALSE(helper.GetHelper()->LastCallFailed());
}

// A plug-in that crashes or hangs takes down the helper only: its request fails as a
// failing plug-in's does, the next plug-in is asked, and every later request starts a
// new helper. A hang ends at the time-out. The plug-in is remembered: it is not asked
// again (no helper is started for it) until the list is loaded again.
TEST(SpiHelper, ACrashOrAHangFailsThatPluginOnly) {
  for (const char* variant : {"crash", "hang"}) {
    SCOPED_TRACE(variant);
    TempDir dir;
    testspi::Install32(dir.path() / "first", variant);
    testspi::Install32(dir.path() / "then", "pgm");
    const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / "first").string().c_str()), 1);
    ASSERT_EQ(list.LoadDirectory((dir.path() / "then").string().c_str()), 1);
    list.GetHelper()->m_nTimeoutMs = 5000;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const auto start = std::chrono::steady_clock::now();
      const int starts = list.GetHelper()->Starts();
      HLOCAL info = nullptr, bits = nullptr;
      EXPECT_EQ(list[0].GetPicture(file.c_str(), &info, &bits, nullptr, 0), CSpiHelper::kFailed);
      EXPECT_TRUE(list[0].FailedInHelper());
      if (round == 0) EXPECT_TRUE(list.GetHelper()->LastCallFailed());
      EXPECT_EQ(info, nullptr);
      EXPECT_EQ(bits, nullptr);
      // Within the 5 s set above and less than half as much again (a new helper's start):
      // a time-out that ran twice over, or per read, would not be.
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::milliseconds(list.GetHelper()->m_nTimeoutMs * 3 / 2));
      // The list passes the file on; the good plug-in gets a new helper after the
      // failure, and the one running afterwards.
      CDibImage dib;
      int width = 0, height = 0;
      EXPECT_TRUE(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height));
      EXPECT_EQ(width, 5);
      char text[16] = {};
      EXPECT_EQ(list[1].GetPluginInfo(0, text, sizeof text), 4);
      EXPECT_STREQ(text, "00IN");
      EXPECT_FALSE(list[1].FailedInHelper());
      EXPECT_EQ(list.GetHelper()->Starts(), starts + (round == 0 ? 1 : 0));
    }
    // Loaded again, the plug-in is asked again.
    CSpiPluginList again;
    ASSERT_EQ(again.LoadDirectory((dir.path() / "first").string().c_str()), 1);
    EXPECT_FALSE(again[0].FailedInHelper());
    char text[16] = {};
    EXPECT_EQ(again[0].GetPluginInfo(0, text, sizeof text), 4);
  }
}

// A folder of files the built-in readers do not take, with a plug-in whose IsSupported
// hangs: the first files cost one IsSupported time-out each (far shorter than a
// decode's) until the time-outs in a row make the plug-in count as failed, the others
// none; the good plug-in still answers for every file.
TEST(SpiHelper, AListingWithAHangingPluginCostsOneTimeOut) {
  TempDir dir;
  testspi::Install32(dir.path() / "first", "hangsupported");
  testspi::Install32(dir.path() / "then", "pgm");
  TempDir pictures;
  const std::string first = pictures.Write("a.ppm", testspi::Ppm(5, 3, Samples()));
  pictures.Write("b.ppm", testspi::Ppm(5, 3, Samples()));
  pictures.Write("desktop.ini", {'[', '.', ']'});
  pictures.Write("Thumbs.db", {0xD0, 0xCF, 0x11, 0xE0});
  pictures.Write("notes.txt", {'h', 'i'});
  CSpiPluginList list;
  // What a helper's start with the plug-in's load costs on this machine now.
  const auto loading = std::chrono::steady_clock::now();
  ASSERT_EQ(list.LoadDirectory((dir.path() / "first").string().c_str()), 1);
  const auto startCost = std::chrono::steady_clock::now() - loading;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "then").string().c_str()), 1);
  CSpiHelper* helper = list.GetHelper();
  ASSERT_NE(helper, nullptr);
  EXPECT_LT(helper->m_nIsSupportedTimeoutMs * 4, helper->m_nTimeoutMs);
  const int starts = helper->Starts();
  const auto start = std::chrono::steady_clock::now();
  CFolderListing listing;
  const std::vector<std::string> files = listing.List(first, list, 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(files, (std::vector<std::string>{LowerPath(first), LowerPath((pictures.path() / "b.ppm").string())}));
  EXPECT_TRUE(list[0].FailedInHelper());
  // A helper ended by each time-out, one started after each.
  EXPECT_EQ(helper->Starts(), starts + CSpiPlugin::kSlowAnswersToFail);
  // Those time-outs, one more, and twice the starts after them as a start costs now: one
  // time-out a file (five, and five starts) would not be.
  constexpr int kCounted = CSpiPlugin::kSlowAnswersToFail;
  EXPECT_LT(elapsed, std::chrono::milliseconds(helper->m_nIsSupportedTimeoutMs * (kCounted + 1)) +
                         startCost * (2 * kCounted));
}

// The picture is read in the helper's shared block. A helper that crashes after handing
// it over (here in the GetPictureInfo the list asks next) leaves that block readable:
// the picture is still the plug-in's. The plug-in that crashed is not asked again.
TEST(SpiHelper, APictureOutlivesItsHelper) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  testspi::Install(dir.path() / "own", "pgm");
  testspi::Install32(dir.path() / "helper", "crashinfo");
  CSpiPluginList own, helper;
  ASSERT_EQ(own.LoadDirectory((dir.path() / "own").string().c_str()), 1);
  ASSERT_EQ(helper.LoadDirectory((dir.path() / "helper").string().c_str()), 1);
  const Bytes expected = Decode(own, file);
  ASSERT_EQ(expected.size(), 5u * 3 * 3);
  EXPECT_EQ(Decode(helper, file), expected);
  EXPECT_TRUE(helper.GetHelper()->LastCallFailed());
  EXPECT_TRUE(helper[0].FailedInHelper());
  const int starts = helper.GetHelper()->Starts();
  EXPECT_EQ(Decode(helper, file), Bytes{});
  EXPECT_EQ(helper.GetHelper()->Starts(), starts);
}

// A PGM file behind 128 bytes of something else, as a MacBinary header puts it.
Bytes Behind128(const Bytes& file) {
  Bytes out(128 + file.size(), 'M');
  std::copy(file.begin(), file.end(), out.begin() + 128);
  return out;
}

// The host's policy around a plug-in's calls (the retry at offset 128, a first result
// of 1 kept, the fixed answers of a missing entry point, a failed call's text handle
// dropped) is the same whether the plug-in is loaded in process or through the helper:
// each row runs both ways, through both forms of GetPicture. The results alone tell
// the retry: a file behind 128 bytes decodes only at 128, and result3 answers 3 at the
// first offset that parses and 2 at one that does not.
TEST(SpiHelper, OnePolicyBothWays) {
  const struct {
    const char* variant;
    bool behind128;
    int picture;    // GetPicture
    int info;       // GetPictureInfo
    int supported;  // IsSupportedFile and IsSupported with the header
  } rows[] = {
      {"pgm", false, 0, 0, 1},
      {"pgm", true, 0, 0, 1},
      {"failzero", true, 0, 0, 1},
      {"failzero", false, 2, 2, 1},
      {"result1", false, 1, 0, 1},
      {"result3", true, 3, 0, 1},
      {"result3", false, 2, 0, 1},
      {"nogetpicture", false, -1, 0, 1},
      {"noissupported", false, 0, 0, 0},
      {"textdangling", false, 0, 2, 1},
      {"pgmtext", true, 0, 0, 1},
  };
  TempDir dir;
  const Bytes pgm = testspi::Pgm(2, 2, {1, 2, 3, 4});
  const std::string plain = dir.Write("plain.pgm", pgm);
  const std::string behind = dir.Write("behind.pgm", Behind128(pgm));
  for (const auto& row : rows) {
    const std::string file = row.behind128 ? behind : plain;
    Bytes header(2048, 0);
    const Bytes bytes = row.behind128 ? Behind128(pgm) : pgm;
    std::copy(bytes.begin(), bytes.end(), header.begin());
    testspi::Install(dir.path() / row.variant / "own", row.variant);
    testspi::Install32(dir.path() / row.variant / "helper", row.variant);
    CSpiPluginList own, helper;
    ASSERT_EQ(own.LoadDirectory((dir.path() / row.variant / "own").string().c_str()), 1) << row.variant;
    ASSERT_EQ(helper.LoadDirectory((dir.path() / row.variant / "helper").string().c_str()), 1) << row.variant;
    ASSERT_FALSE(own[0].IsInHelper());
    ASSERT_TRUE(helper[0].IsInHelper());
    Bytes bitsOwn;
    for (CSpiPlugin* plugin : {&own[0], &helper[0]}) {
      SCOPED_TRACE(testing::Message() << row.variant << (row.behind128 ? " behind 128" : "")
                                      << (plugin->IsInHelper() ? ", through the helper" : ", in process"));
      EXPECT_EQ(plugin->IsSupportedFile(file.c_str()), row.supported);
      EXPECT_EQ(plugin->IsSupported(file.c_str(), header.data()), row.supported);
      HLOCAL info = nullptr, bits = nullptr;
      EXPECT_EQ(plugin->GetPicture(file.c_str(), &info, &bits, nullptr, 0), row.picture);
      if (info) platform::LocalFree(info);
      if (bits) platform::LocalFree(bits);
      CSpiPicture picture;
      EXPECT_EQ(plugin->GetPicture(file.c_str(), &picture, nullptr, 0), row.picture);
      if (row.picture == 0) {
        const Bytes got(picture.Bits(), picture.Bits() + picture.BitsBytes());
        EXPECT_EQ(got.size(), 16u);  // two rows of 2 x 3 bytes, padded to 8
        if (plugin->IsInHelper()) {
          EXPECT_EQ(got, bitsOwn);
        } else {
          bitsOwn = got;
        }
      }
      SpiPictureInfo pictureInfo{};
      pictureInfo.hTextInfo = reinterpret_cast<HLOCAL>(1);
      EXPECT_EQ(plugin->GetPictureInfo(file.c_str(), &pictureInfo), row.info);
      if (row.info == 0) {
        EXPECT_EQ(pictureInfo.width, 2);
        EXPECT_EQ(pictureInfo.height, 2);
      }
      if (row.info != 0) {
        EXPECT_EQ(pictureInfo.hTextInfo, nullptr);
      }
      if (std::string(row.variant) == "pgmtext") {
        ASSERT_NE(pictureInfo.hTextInfo, nullptr);
        {
          platform::ScopedLocalLock text(pictureInfo.hTextInfo);
          EXPECT_STREQ(static_cast<const char*>(text.get()), "Milaro test text");
        }
        platform::LocalFree(pictureInfo.hTextInfo);
      }
      // These are the plug-in's own answers: nothing is held against it.
      EXPECT_FALSE(plugin->FailedInHelper());
    }
    EXPECT_FALSE(helper.GetHelper()->LastCallFailed());
  }
}

// A helper that speaks for itself (here a plug-in in it, writing on its channel) can
// claim any sizes and say it copied what it did not: the program reads only the block
// it made, of the size it chose, committed whole. Each claim gives one failed picture
// and keeps the picture held; sizes no 32-bit process can hold, or an answer that does
// not parse, end the helper and the plug-in is not asked again.
TEST(SpiHelper, AHelperThatLiesAboutAPictureGivesOneFailedPicture) {
  const struct {
    const char* variant;
    int result;       // the record's GetPicture
    bool failed;      // the plug-in is held to have broken its helper
  } cases[] = {
      {"forge1", CSpiHelper::kFailed, true},  // two blocks of 4 GiB - 1
      {"forge2", 0, false},                   // "copied", and nothing written: zeros
      {"forge3", CSpiHelper::kFailed, true},  // the lending answered with nonsense
  };
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    testspi::Install32(dir.path() / c.variant, c.variant);
    {
      CSpiPluginList list;
      ASSERT_EQ(list.LoadDirectory((dir.path() / c.variant).string().c_str()), 1);
      list.GetHelper()->m_nTimeoutMs = 5000;
      CSpiPicture picture;
      EXPECT_EQ(list[0].GetPicture(file.c_str(), &picture, nullptr, 0), c.result);
      EXPECT_EQ(list[0].FailedInHelper(), c.failed);
      if (c.result == 0) {
        // What the helper claimed, read in the block this program made: zeros.
        ASSERT_EQ(picture.InfoBytes(), 40u);
        ASSERT_EQ(picture.BitsBytes(), 16u);
        EXPECT_EQ(Bytes(picture.Info(), picture.Info() + 40), Bytes(40, 0));
        EXPECT_EQ(Bytes(picture.Bits(), picture.Bits() + 16), Bytes(16, 0));
      } else {
        EXPECT_EQ(picture.Info(), nullptr);
        EXPECT_EQ(picture.Bits(), nullptr);
      }
    }
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / c.variant).string().c_str()), 1);
    list.GetHelper()->m_nTimeoutMs = 5000;
    CDibImage dib;
    dib.Create(2, 2, 24);
    ASSERT_NE(dib.CreateSection(nullptr), nullptr);
    for (int y = 0; y < 2; ++y) std::memset(dib.GetPixelAddress(0, y), 0x5A, 6);
    int width = -1, height = -1;
    EXPECT_FALSE(ReadPictureByPluginsInto(list, file.c_str(), dib, width, height));
    EXPECT_EQ(width, -1);
    ASSERT_EQ(dib.GetWidth(), 2);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(Bytes(dib.GetPixelAddress(0, y), dib.GetPixelAddress(0, y) + 6), Bytes(6, 0x5A));
  }
}

// The helper's pipe: a name nobody can guess (not made of this process's id, and
// another for each helper), one instance that nobody else can open or add to.
TEST(SpiHelper, TheChannelsNameIsRandomAndItsPipeTheOnlyOne) {
  const std::string program =
      (std::filesystem::path(platform::ProgramPath()).parent_path() / CSpiHelper::kProgramName).string();
  platform::HelperProcess first, second;
  ASSERT_TRUE(first.Start(program));
  ASSERT_TRUE(second.Start(program));
  const std::string name = first.ChannelName();
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name, second.ChannelName());
  // The whole name is a fixed prefix and 32 hexadecimal digits: nothing else (no
  // process id, no count) is in it. Searching the digits for the process id would fail
  // by chance: a random hex string holds a given 3- or 4-digit number fairly often.
  const std::string prefix = "\\\\.\\pipe\\milaro-helper-";
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  const std::string random = name.substr(prefix.size());
  EXPECT_EQ(random.size(), 32u) << name;
  EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  // Another instance of the name cannot be made, with or without asking for the first.
  for (const DWORD first_instance : {DWORD{FILE_FLAG_FIRST_PIPE_INSTANCE}, DWORD{0}}) {
    Handle again(::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | first_instance, PIPE_TYPE_BYTE, 1, 4096,
                                    4096, 0, nullptr));
    EXPECT_EQ(again.h, INVALID_HANDLE_VALUE) << first_instance;
  }
  // Its one instance is the helper's: nobody else opens it.
  Handle client(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(client.h, INVALID_HANDLE_VALUE);
}

// The security descriptor of the program's end of each helper's pipe, read back: a
// protected access list of one entry, which allows the current user, whoever holds
// the pipe's instance (nobody else could open it, whatever it held).
TEST(SpiHelper, OnlyTheCurrentUserMayOpenTheHelpersPipe) {
  const std::string program =
      (std::filesystem::path(platform::ProgramPath()).parent_path() / CSpiHelper::kProgramName).string();
  platform::HelperProcess first, second;
  ASSERT_TRUE(first.Start(program));
  ASSERT_TRUE(second.Start(program));
  // The user this test runs as.
  HANDLE tokenHandle = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &tokenHandle));
  Handle token(tokenHandle);
  BYTE userBytes[256] = {};
  DWORD userSize = 0;
  ASSERT_TRUE(::GetTokenInformation(token.h, TokenUser, userBytes, sizeof userBytes, &userSize));
  const PSID user = reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid;
  // The server ends of pipes among this process's handles: the two helpers' channels.
  int pipes = 0;
  for (UINT_PTR value = 4; value < (1u << 16); value += 4) {
    const HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (::GetFileType(h) != FILE_TYPE_PIPE || !::GetNamedPipeInfo(h, &flags, nullptr, nullptr, nullptr) ||
        !(flags & PIPE_SERVER_END))
      continue;
    ++pipes;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), user));
    ::LocalFree(descriptor);
  }
  EXPECT_EQ(pipes, 2);
}

// One deadline holds for the whole of a call, however its answers are cut up: a helper
// that answers every read of a picture's two requests 1.5 s late (6 s in all, each read
// well inside the 4 s time-out) fails the call at 4 s, and the plug-in is held to it.
TEST(SpiHelper, ACallHasOneDeadlineForAllItsReads) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  testspi::Install32(dir.path(), "forge4");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory(dir.path().string().c_str()), 1);
  list.GetHelper()->m_nTimeoutMs = 4000;
  CSpiPicture picture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(list[0].GetPicture(file.c_str(), &picture, nullptr, 0), CSpiHelper::kFailed);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(list.GetHelper()->LastCallTimedOut());
  EXPECT_TRUE(list[0].FailedInHelper());
  EXPECT_EQ(picture.Info(), nullptr);
  // Before the last late part would have come.
  EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
}

// A helper that ends after answering a picture's first request: the second request (the
// block lent for the picture) goes to no other helper, and the call fails as the
// plug-in's; no helper is started within it.
TEST(SpiHelper, AHelperGoneBetweenTheRequestsOfOneCallFailsTheCall) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  testspi::Install32(dir.path(), "forge5");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory(dir.path().string().c_str()), 1);
    CSpiHelper* helper = list.GetHelper();
    const int starts = helper->Starts();
    CSpiPicture picture;
    EXPECT_EQ(list[0].GetPicture(file.c_str(), &picture, nullptr, 0), CSpiHelper::kFailed);
    EXPECT_TRUE(list[0].FailedInHelper());
    EXPECT_EQ(helper->Starts(), starts);
    EXPECT_EQ(picture.Bits(), nullptr);
  }
}

// The block a picture comes in: kept for the next picture while it is of the pictures'
// size, made again at the size of a picture that fills less than half of it, and given
// back with its picture when it is larger than the helper keeps.
TEST(SpiHelper, TheSharedBlockShrinksAndIsGivenBackWithItsPicture) {
  TempDir dir;
  testspi::Install(dir.path() / "own", "pgm");
  testspi::Install32(dir.path() / "helper", "pgm");
  CSpiPluginList own, list;
  ASSERT_EQ(own.LoadDirectory((dir.path() / "own").string().c_str()), 1);
  ASSERT_EQ(list.LoadDirectory((dir.path() / "helper").string().c_str()), 1);
  const auto picture = [&](const char* name, int width, int height) {
    Bytes grey(static_cast<std::size_t>(width) * height, 0);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 13);
    return dir.Write(name, testspi::Pgm(width, height, grey));
  };
  const std::string small = picture("small.pgm", 5, 3);
  const std::string large = picture("large.pgm", 600, 400);
  CSpiHelper* helper = list.GetHelper();
  const auto blockOf = [&](const std::string& file) {
    CSpiPicture got;
    EXPECT_EQ(list.GetPicture(file.c_str(), &got, nullptr), CSpiPluginList::kOk);
    return got.InfoBytes() + got.BitsBytes();
  };
  const std::size_t smallBytes = blockOf(small);
  EXPECT_EQ(helper->KeptBlockBytes(), smallBytes);
  const std::size_t largeBytes = blockOf(large);
  EXPECT_EQ(helper->KeptBlockBytes(), largeBytes);
  EXPECT_EQ(blockOf(small), smallBytes);
  EXPECT_EQ(helper->KeptBlockBytes(), smallBytes);
  // A block larger than the helper keeps lives as long as its picture.
  helper->m_nKeepBlockBytes = largeBytes - 1;
  {
    CSpiPicture held;
    ASSERT_EQ(list.GetPicture(large.c_str(), &held, nullptr), CSpiPluginList::kOk);
    EXPECT_EQ(helper->KeptBlockBytes(), 0u);
    CSpiPicture expected;
    ASSERT_EQ(own.GetPicture(large.c_str(), &expected, nullptr), CSpiPluginList::kOk);
    ASSERT_EQ(held.BitsBytes(), expected.BitsBytes());
    EXPECT_EQ(Bytes(held.Bits(), held.Bits() + held.BitsBytes()),
              Bytes(expected.Bits(), expected.Bits() + expected.BitsBytes()));
  }
  EXPECT_EQ(helper->KeptBlockBytes(), 0u);
  // The helper, having let go of it, takes the next picture as before.
  EXPECT_EQ(Decode(list, large), Decode(own, large));
  EXPECT_EQ(Decode(list, small), Decode(own, small));
  EXPECT_FALSE(helper->LastCallFailed());
}

// A file test that times out (a sleeping disk) counts against the plug-in only when
// another follows it; an answer in between forgets it.
TEST(SpiHelper, ASlowFileTestCountsOnlyWhenRepeated) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  const std::string marker = file + ".slow";
  testspi::Install32(dir.path() / "plugin", "slowmarked");
  CSpiPluginList list;
  ASSERT_EQ(list.LoadDirectory((dir.path() / "plugin").string().c_str()), 1);
  list.GetHelper()->m_nIsSupportedTimeoutMs = 2000;
  const auto slow = [&](bool on) {
    if (on) {
      dir.Write(std::filesystem::path(marker).filename().string(), {'z'});
    } else {
      std::filesystem::remove(marker);
    }
  };
  slow(true);
  EXPECT_EQ(list[0].IsSupportedFile(file.c_str()), 0);
  EXPECT_TRUE(list.GetHelper()->LastCallTimedOut());
  EXPECT_FALSE(list[0].FailedInHelper());
  slow(false);
  EXPECT_EQ(list[0].IsSupportedFile(file.c_str()), 1);
  slow(true);
  EXPECT_EQ(list[0].IsSupportedFile(file.c_str()), 0);
  EXPECT_FALSE(list[0].FailedInHelper());
  EXPECT_EQ(list.IsSupported(file.c_str()), 0);
  EXPECT_TRUE(list[0].FailedInHelper());
  // Held to it now: not asked, even when it would answer.
  slow(false);
  const int starts = list.GetHelper()->Starts();
  EXPECT_EQ(list[0].IsSupportedFile(file.c_str()), 0);
  EXPECT_EQ(list.GetHelper()->Starts(), starts);
}

// The helper finds its channel in an argument of its own, not in its own path: a copy of
// it in a folder whose name holds the option starts and reports ready.
TEST(SpiHelper, TheChannelIsReadOnlyFromItsOwnArgument) {
  TempDir dir;
  const std::filesystem::path program =
      std::filesystem::path(platform::ProgramPath()).parent_path() / CSpiHelper::kProgramName;
  const std::filesystem::path folder = dir.path() / "a --channel=12 b";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(program, folder / CSpiHelper::kProgramName);
  platform::HelperProcess helper;
  ASSERT_TRUE(helper.Start((folder / CSpiHelper::kProgramName).string()));
  BYTE ready[12] = {};
  ASSERT_TRUE(helper.Read(ready, sizeof ready, CSpiHelper::kStartTimeoutMs));
  spi_helper::Reader reader(ready + 4, 8);
  std::uint32_t op = 0, version = 0;
  EXPECT_TRUE(reader.U32(&op) && reader.U32(&version) && reader.Finished());
  EXPECT_EQ(op, spi_helper::kReady);
  EXPECT_EQ(version, spi_helper::kProtocolVersion);
}

// Nonsense pictures through the helper are refused as they are in process.
TEST(SpiHelper, NonsensePicturesAreRefused) {
  TempDir dir;
  const std::string file = dir.Write("picture.ppm", testspi::Ppm(5, 3, Samples()));
  for (const char* variant : {"bad1", "bad2", "bad3", "bad4", "bad5", "bad6", "bad7", "result3"}) {
    SCOPED_TRACE(variant);
    testspi::Install32(dir.path() / variant, variant);
    CSpiPluginList list;
    ASSERT_EQ(list.LoadDirectory((dir.path() / variant).string().c_str()), 1);
    HLOCAL info = reinterpret_cast<HLOCAL>(1), bits = reinterpret_cast<HLOCAL>(1);
    EXPECT_EQ(list.GetPicture(file.c_str(), &info, &bits, nullptr), CSpiPluginList::kNotDecoded);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
  }
}

}  // namespace
