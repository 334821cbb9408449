// A large turned JPEG is turned on a second thread while it is decoded: the picture is
// the same as turning the upright one, and a cancel while strips are in flight stops
// the read and leaves the buffer fit for the next. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "image/dib_image.h"
#include "image/jpeg_reader.h"
#include "image/orientation.h"
#include "tests/image/codec_fixtures.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Just over the size that is turned on a second thread; not a whole number of strips.
constexpr int kWidth = 1283;
constexpr int kHeight = 1 + static_cast<int>(kThreadedTurnPixels / kWidth);

Bytes Photo() {
  fixtures::JpegFixture f;
  f.width = kWidth;
  f.height = kHeight;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      f.samples.push_back(static_cast<std::uint8_t>(x * 7 + y));
      f.samples.push_back(static_cast<std::uint8_t>(y * 3));
      f.samples.push_back(static_cast<std::uint8_t>((x ^ y) & 0xF0));
    }
  return fixtures::MakeJpeg(f);
}

TEST(JpegTurn, ALargePictureIsTurnedAsTheUprightOneIs) {
  static_assert(std::int64_t{kWidth} * kHeight >= kThreadedTurnPixels);
  TempDir dir;
  const Bytes plain = Photo();
  CDibImage upright;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadJpegInto(dir.Write("plain.jpg", plain).c_str(), upright, width, height, nullptr));
  CDibImage turned;  // reused from one orientation to the next, as the decode-ahead does
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path =
        dir.Write("tagged.jpg", fixtures::InsertApp1(plain, fixtures::ExifOrientationBlock(orientation)));
    CDibImage expected;
    ASSERT_TRUE(TurnPicture(upright, expected, orientation));
    ASSERT_TRUE(ReadJpegOrientedInto(path.c_str(), turned, width, height, nullptr, true));
    EXPECT_EQ(width, expected.GetWidth());
    EXPECT_EQ(height, expected.GetHeight());
    EXPECT_TRUE(fixtures::SamePixels(turned, expected));
  }
}

#ifndef _WIN32
// The file comes through a FIFO: the first half, then the cancel, then the rest, so that
// the cancel comes while the decoder is in the picture's rows and strips are turned.
TEST(JpegTurn, ACancelAmidTheRowsStopsTheReadAndTheBufferServesTheNext) {
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  TempDir dir;
  const Bytes tagged = fixtures::InsertApp1(Photo(), fixtures::ExifOrientationBlock(6));
  const std::string fifo = (dir.path() / "slow.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> cancel{false};
  std::thread feeder([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    auto writeAll = [fd](const std::uint8_t* p, std::size_t n) {
      while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        p += done;
        n -= static_cast<std::size_t>(done);
      }
    };
    writeAll(tagged.data(), tagged.size() / 2);
    cancel.store(true);
    writeAll(tagged.data() + tagged.size() / 2, tagged.size() - tagged.size() / 2);
    ::close(fd);
  });
  CDibImage target;
  int width = 0, height = 0;
  EXPECT_FALSE(ReadJpegOrientedInto(fifo.c_str(), target, width, height, &cancel, true));
  feeder.join();
  EXPECT_EQ(width, 0);
  ::sigaction(SIGPIPE, &old, nullptr);

  // The same buffer, whole file.
  CDibImage upright, expected;
  ASSERT_TRUE(ReadJpegInto(dir.Write("plain.jpg", Photo()).c_str(), upright, width, height, nullptr));
  ASSERT_TRUE(TurnPicture(upright, expected, 6));
  ASSERT_TRUE(ReadJpegOrientedInto(dir.Write("tagged.jpg", tagged).c_str(), target, width, height, nullptr, true));
  EXPECT_TRUE(fixtures::SamePixels(target, expected));
}
#endif

}  // namespace
