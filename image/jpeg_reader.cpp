#include "image/jpeg_reader.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include "platform/dib_surface.h"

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

// Plain data handed to the decoding function; nothing in it needs destruction.
struct JpegJob {
  std::FILE* file;
  CDibImage* dib;  // the buffer that receives the picture (its memory reused)
  const std::atomic<bool>* cancel;  // may be null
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
  jpeg_stdio_src(&cinfo, job->file);
  jpeg_read_header(&cinfo, TRUE);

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
  if (!job->dib->CreateReusing(width, height, 24)) {
    jpeg_destroy_decompress(&cinfo);
    return FALSE;
  }

  jpeg_start_decompress(&cinfo);
  if (cinfo.out_color_space == JCS_CMYK) {
    cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                         cinfo.output_width * 4, 1);
  }
  for (int y = 0; y < height; ++y) {
    if (y % 16 == 0 && Cancelled(job)) {
      jpeg_destroy_decompress(&cinfo);
      return FALSE;
    }
    BYTE* dst = job->dib->GetPixelAddress(0, y);
    if (cmykRow) {
      jpeg_read_scanlines(&cinfo, cmykRow, 1);
      CmykToBgr(cmykRow[0], dst, cinfo.output_width, cinfo.saw_Adobe_marker);
    } else {
      JSAMPROW row = dst;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  job->width = width;
  job->height = height;
  return TRUE;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

BOOL ReadJpegInto(const char* path, CDibImage& target, int& width, int& height,
                  const std::atomic<bool>* cancel) {
  if (!path) return FALSE;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return FALSE;
  JpegJob job{file.get(), &target, cancel, 0, 0};
  if (!DecodeJpeg(&job)) return FALSE;
  width = job.width;
  height = job.height;
  return TRUE;
}

BOOL ReadJpeg(const char* path, CDibImage& dib, int& width, int& height) {
  CDibImage scratch;
  int w = 0, h = 0;
  if (!ReadJpegInto(path, scratch, w, h, nullptr)) return FALSE;
  dib.TakeOver(scratch);
  width = w;
  height = h;
  return TRUE;
}
