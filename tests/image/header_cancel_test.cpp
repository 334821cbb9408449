// A cancel raised while a reader is still in a file's header stops the read there: a
// JPEG of endless comment segments and a PNG of endless ancillary chunks (as a slow
// network file or a hostile neighbour in the folder may be). The file is a FIFO fed by
// a thread of the test, which counts the bytes the reader took after the cancel: a
// reader that goes on reading takes all of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "image/dib_image.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// What the feeder writes after the cancel when nobody stops it.
constexpr std::uint64_t kAfterCancelBytes = 64ull << 20;
// Before the cancel: well into the header.
constexpr std::uint64_t kBeforeCancelBytes = 1ull << 20;

// The JPEG's start, and one comment segment of the largest size.
Bytes JpegStart() { return {0xFF, 0xD8}; }
Bytes JpegComment() {
  Bytes segment = {0xFF, 0xFE, 0xFF, 0xFF};
  segment.resize(2 + 0xFFFF, 'c');
  return segment;
}

std::uint32_t Crc(const Bytes& typeAndData) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : typeAndData) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

Bytes PngChunk(const char type[4], const Bytes& data) {
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  Bytes chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  chunk.insert(chunk.end(), body.begin(), body.end());
  const std::uint32_t crc = Crc(body);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
  return chunk;
}

// The signature and the header of an 8 x 8 colour picture, then a private ancillary
// chunk of 64 KiB.
Bytes PngStart() {
  Bytes start = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes header = PngChunk("IHDR", {0, 0, 0, 8, 0, 0, 0, 8, 8, 2, 0, 0, 0});
  start.insert(start.end(), header.begin(), header.end());
  return start;
}
Bytes PngAncillary() { return PngChunk("prVt", Bytes(64 * 1024, 'a')); }

// Writes `start`, then `repeat` until kBeforeCancelBytes are out, raises `cancel`,
// then writes `repeat` on until kAfterCancelBytes more are out or the reader has
// closed its end. The number written after the cancel.
std::uint64_t Feed(const std::string& fifo, const Bytes& start, const Bytes& repeat, std::atomic<bool>* cancel) {
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  if (fd < 0) return ~0ull;
  auto writeAll = [fd](const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done;
      done += static_cast<std::size_t>(n);
    }
    return done;
  };
  std::uint64_t before = writeAll(start);
  while (before < kBeforeCancelBytes) {
    const std::size_t n = writeAll(repeat);
    before += n;
    if (n < repeat.size()) break;
  }
  cancel->store(true);
  std::uint64_t after = 0;
  while (after < kAfterCancelBytes) {
    const std::size_t n = writeAll(repeat);
    after += n;
    if (n < repeat.size()) break;  // the reader closed the file
  }
  ::close(fd);
  return after;
}

TEST(HeaderCancel, ACancelDuringTheHeaderStopsTheRead) {
  // A write to a FIFO whose reader has gone fails instead of ending the test.
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  using Reader = std::function<BOOL(const char*, CDibImage&, int&, int&, const std::atomic<bool>*)>;
  const struct {
    const char* name;
    Bytes start, repeat;
    Reader read;
  } cases[] = {
      {"jpeg comments", JpegStart(), JpegComment(), ReadJpegInto},
      {"png ancillary chunks", PngStart(), PngAncillary(), ReadPngInto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string fifo = (dir.path() / "neighbour").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> cancel{false};
    std::uint64_t after = 0;
    std::thread feeder([&] { after = Feed(fifo, c.start, c.repeat, &cancel); });
    CDibImage dib;
    int width = 0, height = 0;
    EXPECT_FALSE(c.read(fifo.c_str(), dib, width, height, &cancel));
    feeder.join();
    EXPECT_TRUE(cancel.load());
    // What was in flight: the reader's buffer, the FIFO's and one more piece.
    EXPECT_LT(after, 1ull << 20);
  }
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
