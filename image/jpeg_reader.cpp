#include "image/jpeg_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <jpeglib.h>
#include <jerror.h>

#include "image/orientation.h"
#include "image/row_progress.h"
#include "platform/dib_surface.h"
#include "platform/file.h"

namespace {

// libjpeg's standard error manager, with an exit that returns to the reader instead
// of ending the process. Warnings keep their standard handling: they do not stop
// the read.
struct ErrorManager {
  jpeg_error_mgr standard;  // first, so libjpeg's pointer to it is a pointer to this
  std::jmp_buf exit;
};

[[noreturn]] void ReturnToReader(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->exit, 1);
}

// One row of four-component samples to blue, green, red. Adobe's files store CMYK
// inverted (255 = no ink), which is the form the arithmetic wants; plain CMYK is
// inverted first.
void CmykToBgr(const JSAMPLE* in, BYTE* out, JDIMENSION width, bool adobeInverted) {
  const int flip = adobeInverted ? 0 : 255;
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const int c = in[0] ^ flip, m = in[1] ^ flip, y = in[2] ^ flip, k = in[3] ^ flip;
    out[0] = static_cast<BYTE>((y * k + 127) / 255);
    out[1] = static_cast<BYTE>((m * k + 127) / 255);
    out[2] = static_cast<BYTE>((c * k + 127) / 255);
  }
}

// libjpeg's input from a stdio file, as jpeg_stdio_src, except at the end of the file:
// once a read has found the end, a damaged file's further demands (a marker segment
// longer than what is left is skipped two fake bytes at a time) are answered from
// memory instead of one system call each, and a skip past the buffer seeks.
// A raised cancel leaves libjpeg as an error does at every fill and skip: libjpeg calls
// no progress hook while it reads the header, which a file of long marker segments
// makes as long as it likes.
struct FileSource {
  jpeg_source_mgr standard;  // first, so libjpeg's pointer to it is a pointer to this
  std::FILE* file;
  const std::atomic<bool>* cancel;  // may be null
  JOCTET* buffer;
  bool started;  // some bytes have been read
  bool ended;    // a read found the end of the file
};

constexpr std::size_t kSourceBytes = 64 * 1024;

void StopIfCancelled(j_decompress_ptr cinfo) {
  const auto* src = reinterpret_cast<const FileSource*>(cinfo->src);
  if (src->cancel && src->cancel->load(std::memory_order_relaxed))
    ReturnToReader(reinterpret_cast<j_common_ptr>(cinfo));
}

void StartSource(j_decompress_ptr) {}

boolean FillSource(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  StopIfCancelled(cinfo);
  std::size_t got = src->ended ? 0 : std::fread(src->buffer, 1, kSourceBytes, src->file);
  if (got == 0) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    if (!src->ended) WARNMS(cinfo, JWRN_JPEG_EOF);
    src->ended = true;
    // The end of an image in place of the missing data, as libjpeg's own sources do.
    src->standard.next_input_byte = kEndOfImage;
    src->standard.bytes_in_buffer = 2;
    return TRUE;
  }
  src->started = true;
  src->standard.next_input_byte = src->buffer;
  src->standard.bytes_in_buffer = got;
  return TRUE;
}

void SkipSource(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  if (count <= 0) return;
  StopIfCancelled(cinfo);
  const auto bytes = static_cast<std::size_t>(count);
  if (bytes <= src->standard.bytes_in_buffer) {
    src->standard.next_input_byte += bytes;
    src->standard.bytes_in_buffer -= bytes;
    return;
  }
  const long beyond = static_cast<long>(bytes - src->standard.bytes_in_buffer);
  src->standard.bytes_in_buffer = 0;
  if (src->ended || platform::SeekStream(src->file, beyond)) return;
  // A file that cannot seek: read through what is to be skipped.
  for (long left = beyond; left > 0;) {
    FillSource(cinfo);
    const long step = std::min<long>(left, static_cast<long>(src->standard.bytes_in_buffer));
    src->standard.next_input_byte += step;
    src->standard.bytes_in_buffer -= step;
    left -= step;
    if (src->ended) return;
  }
}

void TermSource(j_decompress_ptr) {}

void UseFileSource(j_decompress_ptr cinfo, std::FILE* file, const std::atomic<bool>* cancel) {
  auto* src = static_cast<FileSource*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
  std::memset(src, 0, sizeof *src);
  src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kSourceBytes));
  src->file = file;
  src->cancel = cancel;
  src->standard.init_source = StartSource;
  src->standard.fill_input_buffer = FillSource;
  src->standard.skip_input_data = SkipSource;
  src->standard.resync_to_restart = jpeg_resync_to_restart;
  src->standard.term_source = TermSource;
  cinfo->src = &src->standard;
}

// The strips a turned picture is decoded through, and their turning into the picture.
// For a large picture a second thread turns one strip while the decoder fills the
// other, so that the turn costs the decode little; a small one (or one for which no
// thread can be had) is turned strip by strip on the decoder's thread. It is made
// outside the decoding function, whose fatal errors jump past destructors: its own
// destructor waits for the thread, after which nothing writes into the picture.
class StripTurner {
 public:
  StripTurner() = default;
  StripTurner(const StripTurner&) = delete;
  StripTurner& operator=(const StripTurner&) = delete;
  ~StripTurner() {
    if (!m_worker.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
  }

  // Two strips of `rows` rows of `stride` bytes, for a picture of width x height turned
  // by `orientation` into `target`. FALSE when their memory cannot be had.
  bool Start(int rows, std::size_t stride, int width, int height, int orientation, CDibImage* target,
             bool threaded) {
    for (int i = 0; i < 2; ++i) {
      m_memory[i].reset(new (std::nothrow) BYTE[stride * static_cast<std::size_t>(rows)]);
      m_rows[i].reset(new (std::nothrow) BYTE*[static_cast<std::size_t>(rows)]);
      if (!m_memory[i] || !m_rows[i]) return false;
      for (int r = 0; r < rows; ++r) m_rows[i][r] = m_memory[i].get() + stride * static_cast<std::size_t>(r);
    }
    m_width = width;
    m_height = height;
    m_orientation = orientation;
    m_target = target;
    if (threaded) {
      try {
        m_worker = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        // No thread to be had: the decoder's thread turns each strip itself.
      }
    }
    return true;
  }

  // The rows of the strip the decoder fills now.
  BYTE* const* Rows() const { return m_rows[m_filling].get(); }

  // The strip being filled holds `count` rows from `firstRow` on: turns it, or hands
  // it to the thread and goes on with the other strip once the thread is done with it.
  void Hand(int firstRow, int count) {
    if (!m_worker.joinable()) {
      TurnRows(Rows(), firstRow, count, m_width, m_height, m_orientation, *m_target);
      return;
    }
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return m_pending < 0; });
      m_pending = m_filling;
      m_pendingFirst = firstRow;
      m_pendingCount = count;
    }
    m_changed.notify_all();
    m_filling = 1 - m_filling;
    // The strip now to be filled was handed before the one just handed, and the wait
    // above saw it turned.
  }

  // Waits until every strip handed is turned.
  void Finish() {
    if (!m_worker.joinable()) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending < 0; });
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_quit || m_pending >= 0; });
      if (m_quit) return;
      const int strip = m_pending, first = m_pendingFirst, count = m_pendingCount;
      lock.unlock();
      TurnRows(m_rows[strip].get(), first, count, m_width, m_height, m_orientation, *m_target);
      lock.lock();
      m_pending = -1;
      m_changed.notify_all();
    }
  }

  std::unique_ptr<BYTE[]> m_memory[2];
  std::unique_ptr<BYTE*[]> m_rows[2];
  int m_width = 0, m_height = 0, m_orientation = 0;
  CDibImage* m_target = nullptr;
  int m_filling = 0;
  std::thread m_worker;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_pending = -1;  // the strip handed to the thread and not yet turned, or -1
  int m_pendingFirst = 0, m_pendingCount = 0;
  bool m_quit = false;
};

// Plain data handed to the decoding function; nothing in it needs destruction.
struct JpegJob {
  std::FILE* file;
  CDibImage* dib;  // the buffer that receives the picture (its memory reused)
  const std::atomic<bool>* cancel;  // may be null
  bool turnByExif;  // turn the picture as its Exif orientation says
  StripTurner* turner;  // the strips, for a turned picture
  CRowProgress* progress;  // told the rows of an upright picture as they come; may be null
  int width;
  int height;
};

bool Cancelled(const JpegJob* job) { return job->cancel && job->cancel->load(std::memory_order_relaxed); }

// libjpeg's progress monitor, called while it reads the file (a progressive file is read
// whole before the first row comes out): a raised cancel leaves libjpeg as an error
// does.
struct CancelMonitor {
  jpeg_progress_mgr standard;  // first, so libjpeg's pointer to it is a pointer to this
  const JpegJob* job;
};

void StopWhenCancelled(j_common_ptr cinfo) {
  if (Cancelled(reinterpret_cast<CancelMonitor*>(cinfo->progress)->job)) ReturnToReader(cinfo);
}

// The strip a turned picture is decoded through: 64 rows where they take at most
// kTurnStripBytes, else 32. A whole number of the turn's 32-row groups: a strip of 58
// rows (1 MB of a 6000-pixel row) left a group of 26 whose runs end mid-line in every
// target row, and turned a 24-megapixel picture at half the speed.
constexpr std::int64_t kTurnStripBytes = 2 << 20;
constexpr int kTurnStripRows = 2 * kTurnGroupRows;

// The orientation of the first Exif block among the saved APP1 segments; 0 without one.
int ExifOrientation(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    return ParseExifOrientation(m->data, m->data_length);
  }
  return 0;
}

// Decodes job->file into job->dib. libjpeg's fatal errors jump back into this
// function, so it holds no object with a destructor; everything libjpeg took
// (row buffers included, which live in its image pool) goes with the object.
BOOL DecodeJpeg(JpegJob* job) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.standard);
  err.standard.error_exit = ReturnToReader;
  if (setjmp(err.exit)) {
    jpeg_destroy_decompress(&cinfo);
    return FALSE;
  }
  jpeg_create_decompress(&cinfo);
  CancelMonitor monitor;
  std::memset(&monitor, 0, sizeof monitor);
  monitor.standard.progress_monitor = StopWhenCancelled;
  monitor.job = job;
  if (job->cancel) cinfo.progress = &monitor.standard;
  UseFileSource(&cinfo, job->file, job->cancel);
  if (job->turnByExif) jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  const int orientation = job->turnByExif ? ExifOrientation(&cinfo) : 0;
  const bool turned = orientation >= 2 && orientation <= 8;

  // Colour and grey rows are written by libjpeg straight into the buffer in blue,
  // green, red order: the same bytes as red, green, blue rows with red and blue
  // swapped afterwards. Four-component rows go through a row buffer.
  JSAMPARRAY cmykRow = nullptr;
  switch (cinfo.out_color_space) {
    case JCS_RGB:
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:  // CMYK files, and YCCK files which libjpeg turns into CMYK
      break;
    default:  // two or five components: no colour interpretation to be had
      jpeg_destroy_decompress(&cinfo);
      return FALSE;
  }

  // The size is checked before the decoder or the buffer allocates anything.
  jpeg_calc_output_dimensions(&cinfo);
  const std::int64_t stride = DibStride(cinfo.output_width, 24);
  if (cinfo.output_width == 0 || cinfo.output_height == 0 ||
      stride * cinfo.output_height > platform::kMaxDibBytes) {
    jpeg_destroy_decompress(&cinfo);
    return FALSE;
  }
  const int width = static_cast<int>(cinfo.output_width);
  const int height = static_cast<int>(cinfo.output_height);
  const bool swap = turned && OrientationSwapsSides(orientation);
  if (!job->dib->CreateReusing(swap ? height : width, swap ? width : height, 24)) {
    jpeg_destroy_decompress(&cinfo);
    return FALSE;
  }

  jpeg_start_decompress(&cinfo);
  if (cinfo.out_color_space == JCS_CMYK) {
    cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         cinfo.output_width * 4, 1);
  }
  // A turned picture is decoded a strip of rows at a time, and each strip is turned
  // into place.
  StripTurner* const strip = turned ? job->turner : nullptr;
  int stripRows = 1;
  if (strip) {
    stripRows = stride * kTurnStripRows <= kTurnStripBytes ? kTurnStripRows : kTurnGroupRows;
    stripRows = std::min(stripRows, height);
    if (!strip->Start(stripRows, static_cast<std::size_t>(stride), width, height, orientation, job->dib,
                      std::int64_t{width} * height >= kThreadedTurnPixels)) {
      jpeg_destroy_decompress(&cinfo);
      return FALSE;
    }
  }
  CRowProgress* const progress = turned ? nullptr : job->progress;
  if (progress) progress->Begin(width, height);
  for (int y = 0; y < height; ++y) {
    if (y % 16 == 0) {
      if (Cancelled(job)) {
        jpeg_destroy_decompress(&cinfo);
        return FALSE;
      }
      if (progress) progress->Publish(y);
    }
    const int inStrip = y % stripRows;
    BYTE* dst = strip ? strip->Rows()[inStrip] : job->dib->GetPixelAddress(0, y);
    if (cmykRow) {
      jpeg_read_scanlines(&cinfo, cmykRow, 1);
      CmykToBgr(cmykRow[0], dst, cinfo.output_width, cinfo.saw_Adobe_marker);
    } else {
      JSAMPROW row = dst;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (strip && (inStrip == stripRows - 1 || y == height - 1)) strip->Hand(y - inStrip, inStrip + 1);
  }
  if (strip) strip->Finish();
  if (progress) progress->Publish(height);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  job->width = swap ? height : width;
  job->height = swap ? width : height;
  return TRUE;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

BOOL ReadJpegOrientedInto(const char* path, CDibImage& target, int& width, int& height,
                          const std::atomic<bool>* cancel, bool turnByExif, CRowProgress* progress) {
  if (!path) return FALSE;
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFileStream(path));
  if (!file) return FALSE;
  StripTurner turner;
  JpegJob job{file.get(), &target, cancel, turnByExif, &turner, progress, 0, 0};
  if (!DecodeJpeg(&job)) return FALSE;
  width = job.width;
  height = job.height;
  return TRUE;
}

BOOL ReadJpegInto(const char* path, CDibImage& target, int& width, int& height,
                  const std::atomic<bool>* cancel) {
  return ReadJpegOrientedInto(path, target, width, height, cancel, false);
}
