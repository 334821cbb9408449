// Decoding ahead is invisible: every sequence of steps shows the same pictures, asks
// the same questions and refuses the same files whether the next picture was decoded
// ahead on the background thread or is read when the step comes. Run under
// ThreadSanitizer as well (label "tsan").
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/folder_browser.h"
#include "files/folder_listing.h"
#include "files/picture_file.h"
#include "image/jpeg_reader.h"
#include "image/scale.h"
#include "tests/image/codec_fixtures.h"
#include "tests/plugins/testspi_files.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

Bytes Samples(int width, int height, int seed, int channels) {
  Bytes samples(static_cast<std::size_t>(width) * height * channels);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint8_t>((i * (seed + 3) / 7 + seed * 40) & 0xFF);
  return samples;
}

Bytes Jpeg(int seed, int width = kWidth, int height = kHeight) {
  fixtures::JpegFixture f;
  f.width = width;
  f.height = height;
  f.samples = Samples(width, height, seed, 3);
  return fixtures::MakeJpeg(f);
}

Bytes Png(int seed) {
  fixtures::PngFixture f;
  f.width = kWidth;
  f.height = kHeight;
  f.rows = Samples(kWidth, kHeight, seed, 3);
  return fixtures::MakePng(f);
}

Bytes Bmp(int seed, int width, int height) {
  const int stride = static_cast<int>(DibStride(width, 24));
  Bytes out;
  testing_support::Put16(out, 0x4D42);
  testing_support::Put32(out, static_cast<std::uint32_t>(54 + stride * height));
  testing_support::Put32(out, 0);
  testing_support::Put32(out, 54);
  testing_support::Put32(out, 40);
  testing_support::Put32(out, static_cast<std::uint32_t>(width));
  testing_support::Put32(out, static_cast<std::uint32_t>(height));
  testing_support::Put16(out, 1);
  testing_support::Put16(out, 24);
  for (int i = 0; i < 6; ++i) testing_support::Put32(out, 0);
  const Bytes rows = Samples(stride, height, seed, 1);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Files written long ago: their time stamps prove them unchanged, so pictures decoded
// ahead are used (a file written in the last two seconds never is).
void Age(const std::filesystem::path& path) { ASSERT_TRUE(testing_support::AgeFile(path)) << path; }

// The folder of every sequence: pictures of the three built-in formats of two sizes,
// a file only the plug-in reads, a corrupt JPEG and a file of another kind.
struct Folder {
  TempDir dir;
  Folder() {
    Put("a.jpg", Jpeg(1));
    Put("b.png", Png(2));
    Put("c.jpg", Jpeg(3, 200, 100));
    Put("d.pgm", testspi::Pgm(7, 5, Bytes(35, 0x80)));
    Put("e.bmp", Bmp(5, 31, 17));
    Put("f.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
    Put("g.jpg", Jpeg(7));
    Put("h.txt", {'n', 'o'});
    Age(dir.path());
  }
  std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
  void Put(const std::string& name, const Bytes& bytes) const {
    dir.Write(name, bytes);
    Age(dir.path() / name);
  }
};

// The document's portable part: what is shown, its size and path. A step goes through
// CFolderBrowser (the kept listing, decoding ahead) or, for the reference, through a
// listing of its own and StepThroughFolder (every read made when the step comes).
class Viewer {
 public:
  Viewer(bool ahead, const Folder& folder, bool plugins) : m_ahead(ahead) {
    if (plugins) LoadPlugins(folder);
  }

  void LoadPlugins(const Folder& folder) {
    const auto spi = folder.dir.path() / ("spi" + std::to_string(m_pluginFolders++));
    testspi::Install(spi, "pgm");
    if (m_plugins.LoadDirectory(spi.string().c_str()) > 0) m_browser.Loader().PluginsChanged();
  }

  bool Open(const std::string& path) {
    if (!m_browser.Loader().Read(path, m_shown, m_width, m_height)) return false;
    m_path = LowerPath(path);
    return true;
  }

  // What the user sees after the step: the path, the size, the pixels (by a
  // checksum) and the question asked, if any.
  std::string Step(int direction, bool answer) {
    std::string asked = "-";
    auto open = [this](const std::string& path) { return Open(path); };
    auto ask = [&] {
      asked = direction > 0 ? "wrap-to-first" : "wrap-to-last";
      return answer;
    };
    if (m_ahead) {
      m_browser.Step(m_path, direction, open, ask);
    } else if (!m_path.empty()) {
      StepThroughFolder(FreshListing(), m_path, direction, open, ask);
    }
    return Seen() + " asked " + asked;
  }

  std::string Seen() {
    std::uint64_t sum = 1469598103934665603u;
    for (int y = 0; y < m_height && m_shown.m_pBits; ++y) {
      const BYTE* row = m_shown.GetPixelAddress(0, y);
      for (int x = 0; x < m_width * m_shown.m_nBitCount / 8; ++x) sum = (sum ^ row[x]) * 1099511628211u;
    }
    return std::filesystem::path(m_path).filename().string() + " " + std::to_string(m_width) + "x" +
           std::to_string(m_height) + " " + std::to_string(sum);
  }

  // Waits until the picture decoded ahead is done (the user paused).
  void Pause() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_browser.Loader().PrefetchBusy() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_FALSE(m_browser.Loader().PrefetchBusy()) << "the decode ahead never ended";
  }

  CFolderBrowser& Browser() { return m_browser; }
  bool Ahead() const { return m_ahead; }

 private:
  // The reference's listing, shared with nothing of the kept one: the current file's
  // folder enumerated by the standard library, every file without a built-in extension
  // asked of the plug-ins, lower-cased and in byte order.
  std::vector<std::string> FreshListing() {
    std::vector<std::string> list;
    const std::string folder = FolderOf(m_path);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m_path).parent_path())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = folder + entry.path().filename().string();
      if (ChooseReader(path) != PictureReader::kPlugin ||
          (m_plugins.GetSize() > 0 && m_plugins.IsSupported(path.c_str()) != 0))
        list.push_back(LowerPath(path));
    }
    std::sort(list.begin(), list.end(),
              [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
    return list;
  }

  bool m_ahead;
  int m_pluginFolders = 0;
  CSpiPluginList m_plugins;
  CDibImage m_shown;
  int m_width = 0;
  int m_height = 0;
  std::string m_path;
  // Last: its thread ends before the rest goes.
  CFolderBrowser m_browser{m_plugins};
};

// One user action of a sequence.
struct Action {
  enum Kind { kNext, kPrevious, kPause, kChange, kDelete, kRename, kPlugins, kEffect } kind;
  bool answer = false;  // the wrap question's answer
  std::string name;     // the file changed, deleted or renamed
  std::string to;       // the new name
};

Action Next(bool yes = false) { return {Action::kNext, yes, "", ""}; }
Action Prev(bool yes = false) { return {Action::kPrevious, yes, "", ""}; }
Action Pause() { return {Action::kPause, false, "", ""}; }
Action Change(const std::string& name) { return {Action::kChange, false, name, ""}; }
Action Delete(const std::string& name) { return {Action::kDelete, false, name, ""}; }
Action Rename(const std::string& from, const std::string& to) { return {Action::kRename, false, from, to}; }
Action Plugins() { return {Action::kPlugins, false, "", ""}; }
Action Effect() { return {Action::kEffect, false, "", ""}; }

struct Sequence {
  const char* name;
  const char* start;
  bool plugins;
  std::vector<Action> actions;
  bool usesAhead;  // some step must take a picture decoded ahead
};

// Runs the sequence on a fresh folder; the trace of what was seen after each action.
std::vector<std::string> RunSequence(const Sequence& sequence, bool ahead, int* usedAhead) {
  Folder folder;
  Viewer viewer(ahead, folder, sequence.plugins);
  std::vector<std::string> trace;
  trace.push_back(std::string(viewer.Open(folder.Path(sequence.start)) ? "opened " : "refused ") + viewer.Seen());
  for (const Action& a : sequence.actions) {
    switch (a.kind) {
      case Action::kNext: trace.push_back(viewer.Step(+1, a.answer)); break;
      case Action::kPrevious: trace.push_back(viewer.Step(-1, a.answer)); break;
      case Action::kPause: viewer.Pause(); break;
      case Action::kChange: fixtures::WriteFile(folder.Path(a.name), Jpeg(42)); break;
      case Action::kDelete: std::filesystem::remove(folder.Path(a.name)); break;
      case Action::kRename: std::filesystem::rename(folder.Path(a.name), folder.Path(a.to)); break;
      case Action::kPlugins: viewer.LoadPlugins(folder); break;
      case Action::kEffect: viewer.Browser().Loader().Cancel(); break;
    }
  }
  *usedAhead = viewer.Browser().Loader().PrefetchesUsed();
  return trace;
}

const Sequence kSequences[] = {
    {"forward to the end, wrap refused then taken", "a.jpg", false,
     {Next(), Pause(), Next(), Pause(), Next(), Next(), Pause(), Next(false), Next(true), Next()}, true},
    {"forward without pausing", "a.jpg", false, {Next(), Next(), Next(), Next(), Next(true), Next()}, false},
    {"backward to the start, wrap refused then taken", "c.jpg", false,
     {Prev(), Pause(), Prev(), Prev(false), Prev(true), Pause(), Prev(), Prev()}, true},
    {"reversing", "b.png", false, {Next(), Pause(), Prev(), Pause(), Next(), Prev(), Pause(), Prev(), Next()}, true},
    {"the next file changed while decoded ahead", "a.jpg", false,
     {Next(), Pause(), Change("c.jpg"), Next(), Pause(), Next(), Prev()}, true},
    {"the next file deleted", "a.jpg", false,
     {Next(), Pause(), Delete("c.jpg"), Next(), Pause(), Prev(), Pause(), Prev()}, true},
    {"the next file renamed", "a.jpg", false,
     {Next(), Pause(), Rename("c.jpg", "z.jpg"), Next(), Pause(), Prev(), Pause(), Prev()}, true},
    {"the current file renamed", "a.jpg", false, {Next(), Pause(), Rename("b.png", "y.png"), Next(true)}, false},
    {"a plug-in format next", "c.jpg", true, {Next(), Pause(), Next(), Pause(), Prev(), Prev()}, true},
    {"a corrupt file next, both ways", "e.bmp", false,
     {Next(true), Pause(), Prev(false), Prev(true), Pause(), Next()}, false},
    {"plug-ins loaded between steps", "c.jpg", false, {Prev(), Pause(), Next(), Pause(), Plugins(), Next(), Next()},
     true},
    {"an effect started while decoding ahead", "a.jpg", false, {Next(), Effect(), Next(), Pause(), Effect(), Next()},
     false},
};

class PrefetchTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(PrefetchTest, ShowsAndAsksTheSameAsReadingWhenTheStepComes) {
  const Sequence& sequence = GetParam();
  int unused = 0, usedAhead = 0;
  const std::vector<std::string> reference = RunSequence(sequence, false, &unused);
  const std::vector<std::string> ahead = RunSequence(sequence, true, &usedAhead);
  EXPECT_EQ(ahead, reference);
  if (sequence.usesAhead) {
    EXPECT_GT(usedAhead, 0) << "no step took a picture decoded ahead";
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, PrefetchTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A picture decoded ahead is taken by the step that asks for it without a second decode,
// and into the memory the spare already had.
TEST(Prefetch, TheStepTakesThePictureDecodedAheadWithoutNewMemory) {
  Folder folder;
  Viewer viewer(true, folder, false);
  ASSERT_TRUE(viewer.Open(folder.Path("a.jpg")));
  viewer.Step(+1, false);  // b.png
  viewer.Pause();
  const std::int64_t spare = viewer.Browser().Loader().SpareBytes();
  EXPECT_EQ(spare, static_cast<std::int64_t>(DibStride(kWidth, 24)) * kHeight);
  const int before = viewer.Browser().Loader().PrefetchesUsed();
  EXPECT_EQ(viewer.Step(+1, false).substr(0, 13), "c.jpg 200x100");
  EXPECT_EQ(viewer.Browser().Loader().PrefetchesUsed(), before + 1);
}

// The program closes right after a prefetch starts, whether its decode is queued,
// running or done: the thread ends, touching nothing of the closed program (the
// sanitizers watch).
TEST(Prefetch, ClosingJustAfterAPrefetchStartsEndsTheThread) {
  Folder folder;
  folder.Put("b.jpg", Jpeg(9, 2000, 1500));
  for (const int box : {0, 500}) {
    for (int round = 0; round < 5; ++round) {
      Viewer viewer(true, folder, false);
      ViewOptions options;
      options.fitWidth = options.fitHeight = box;
      viewer.Browser().Loader().SetOptions(options);
      ASSERT_TRUE(viewer.Open(folder.Path("a.jpg")));
      viewer.Browser().Loader().Prefetch(folder.Path("b.jpg"));
    }
  }
}

#ifndef _WIN32
// Opens the FIFO for writing once a reader has it open; -1 when none came by the
// deadline. The descriptor does not block.
int OpenOnceRead(const std::string& fifo, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) return fd;
    std::this_thread::yield();
  }
}

// Writes bytes [from, to) as the reader takes them; the number written, short when
// the reader closed its end or the deadline passed.
std::size_t WriteAsTaken(int fd, const Bytes& bytes, std::size_t from, std::size_t to,
                         std::chrono::steady_clock::time_point deadline) {
  std::size_t done = from;
  while (done < to) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(to - done, 16 * 1024));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;  // the reader closed the file
    done += static_cast<std::size_t>(n);
  }
  return done - from;
}

// The program closes while a picture is decoded ahead (and, with a box, scaled beside
// it as its rows come): the picture is a FIFO the test writes, so the decode is known
// to be in flight when the close comes (it has taken half the file and cannot end
// without the rest). The rest is written only after the close began: the decode stops
// within a few rows (it takes little of the rest), and the close returns.
TEST(Prefetch, ClosingWhileDecodingAheadEndsTheThread) {
  // A write to a FIFO whose reader has gone fails instead of ending the test.
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  // Noise, for a file of some megabytes whose decode takes a while.
  fixtures::JpegFixture fixture;
  fixture.width = 1600;
  fixture.height = 1200;
  fixture.samples.resize(std::size_t{1600} * 1200 * 3);
  std::uint32_t seed = 99;
  for (std::uint8_t& sample : fixture.samples) sample = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  const Bytes jpeg = fixtures::MakeJpeg(fixture);
  const std::size_t half = jpeg.size() / 2;
  ASSERT_GT(jpeg.size() - half, std::size_t{1} << 20);
  for (const int box : {0, 500}) {
    SCOPED_TRACE(box);
    Folder folder;
    const std::string fifo = folder.Path("b.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Age(fifo);
    auto viewer = std::make_unique<Viewer>(true, folder, false);
    ViewOptions options;
    options.fitWidth = options.fitHeight = box;
    viewer->Browser().Loader().SetOptions(options);
    ASSERT_TRUE(viewer->Open(folder.Path("a.jpg")));
    viewer->Browser().Loader().Prefetch(fifo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const int fd = OpenOnceRead(fifo, deadline);
    ASSERT_GE(fd, 0) << "the decode ahead never opened the file";
    // In flight: the decode has taken all but what the FIFO and its buffer hold.
    const std::size_t first = WriteAsTaken(fd, jpeg, 0, half, deadline);
    EXPECT_EQ(first, half) << "the decode ahead stopped taking the file";
    EXPECT_TRUE(viewer->Browser().Loader().PrefetchBusy());
    std::atomic<bool> closed{false};
    std::thread closing([&] {
      viewer.reset();
      closed = true;
    });
    const std::size_t rest = WriteAsTaken(fd, jpeg, half, jpeg.size(), deadline);
    ::close(fd);
    while (!closed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!closed) {
      // The threads never end: the close would wait for ever.
      std::fprintf(stderr, "the close did not end the decode ahead\n");
      std::abort();
    }
    closing.join();
    EXPECT_LT(rest, (jpeg.size() - half) / 2) << "the decode went on after the close";
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}
#endif

// With the view settings, the step shows what reading the file then would: the
// picture turned by its Exif orientation, and the scaled picture made ahead beside it
// (as the rows come for the upright third, after the decode for the turned fourth) the
// same as scaling the shown one. Another setting leaves the prefetch unused.
TEST(Prefetch, TurnedAndScaledPicturesDecodedAheadAreThoseReadWhenTheStepComes) {
  TempDir dir;
  const int orientations[] = {6, 3, 1, 8};
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir.Write("p" + std::to_string(i) + ".jpg",
                              fixtures::InsertApp1(Jpeg(i, 400, 300), fixtures::ExifOrientationBlock(orientations[i]))));
    Age(paths.back());
  }
  Age(dir.path());
  CSpiPluginList plugins;
  CFolderBrowser browser(plugins);
  ViewOptions options;
  options.turnByExif = true;
  options.fitWidth = 150;
  options.fitHeight = 150;
  browser.Loader().SetOptions(options);
  CDibImage shown, scaled;
  int width = 0, height = 0;
  bool scaledMade = false;
  std::string current = LowerPath(paths[0]);
  ASSERT_TRUE(browser.Loader().Read(paths[0], shown, width, height, scaled, scaledMade));
  EXPECT_FALSE(scaledMade);  // read when asked: the caller scales
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(paths[static_cast<std::size_t>(i)]);
    const int usedBefore = browser.Loader().PrefetchesUsed();
    ASSERT_TRUE(browser.Step(current, +1,
                             [&](const std::string& path) {
                               if (!browser.Loader().Read(path, shown, width, height, scaled, scaledMade)) return false;
                               current = LowerPath(path);
                               return true;
                             },
                             [] { return false; }));
    if (i >= 2) {
      // The previous step decoded this picture ahead, turned and scaled.
      EXPECT_EQ(browser.Loader().PrefetchesUsed(), usedBefore + 1);
      EXPECT_TRUE(scaledMade);
    }
    CDibImage expected;
    int ew = 0, eh = 0;
    ASSERT_TRUE(ReadJpegOrientedInto(paths[static_cast<std::size_t>(i)].c_str(), expected, ew, eh, nullptr, true));
    ASSERT_EQ(width, ew);
    ASSERT_EQ(height, eh);
    EXPECT_EQ(width, orientations[i] >= 5 ? 300 : 400);
    for (int y = 0; y < eh; ++y)
      ASSERT_EQ(std::memcmp(shown.GetPixelAddress(0, y), expected.GetPixelAddress(0, y), std::size_t(ew) * 3), 0);
    if (scaledMade) {
      int sw = 0, sh = 0;
      ASSERT_TRUE(FitInside(ew, eh, 150, 150, &sw, &sh));
      CDibImage expectedScaled;
      ASSERT_TRUE(ScaleAreaAverage(expected, expectedScaled, sw, sh));
      ASSERT_EQ(scaled.GetWidth(), sw);
      ASSERT_EQ(scaled.GetHeight(), sh);
      for (int y = 0; y < sh; ++y)
        ASSERT_EQ(std::memcmp(scaled.GetPixelAddress(0, y), expectedScaled.GetPixelAddress(0, y), std::size_t(sw) * 3),
                  0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (browser.Loader().PrefetchBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  // Turning switched off after the decode ahead: the step reads the file again, upright.
  ASSERT_TRUE(browser.Step(current, -1,
                           [&](const std::string& path) {
                             return browser.Loader().Read(path, shown, width, height, scaled, scaledMade) != FALSE;
                           },
                           [] { return false; }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (browser.Loader().PrefetchBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  options.turnByExif = false;
  browser.Loader().SetOptions(options);
  const int usedBefore = browser.Loader().PrefetchesUsed();
  ASSERT_TRUE(browser.Loader().Read(paths[1], shown, width, height, scaled, scaledMade));
  EXPECT_EQ(browser.Loader().PrefetchesUsed(), usedBefore);
  EXPECT_FALSE(scaledMade);
  // Upright: the picture as stored, not the half turn decoded ahead.
  CDibImage upright;
  int uw = 0, uh = 0;
  ASSERT_TRUE(ReadJpegOrientedInto(paths[1].c_str(), upright, uw, uh, nullptr, false));
  ASSERT_EQ(width, uw);
  for (int y = 0; y < uh; ++y)
    ASSERT_EQ(std::memcmp(shown.GetPixelAddress(0, y), upright.GetPixelAddress(0, y), std::size_t(uw) * 3), 0);
}

}  // namespace
