// A Susie picture plug-in for the tests, built from this one source in variants
// chosen by compile-time definitions (see CMakeLists.txt).
//
// The default variant decodes binary PGM (P5) and PPM (P6) files with 8-bit samples
// ("*.pgm;*.ppm") into a 24-bit bottom-up picture, honouring the offset argument
// (so a file behind 128 bytes of anything decodes on the retry at offset 128).
// Variants:
//   SPI_DEPTH=1|8|24|32    depth of the picture handed back (1 and 8 with a grey table)
//   SPI_TOPDOWN            rows top-down (negative height)
//   SPI_TEXTINFO           GetPictureInfo sets hTextInfo to a text block
//   SPI_VERSION="..."      the interface version text (default "00IN")
//   SPI_FILTERS=0|1|2      filter pairs: PGM/PPM; one MAG pair; Pi and PIC pairs
//   SPI_NO_PLUGININFO, SPI_NO_ISSUPPORTED, SPI_NO_GETPICTURE   leave that entry point out
//   SPI_SUPPORTS_ALL=2     IsSupported answers 2 for every file
//   SPI_FAIL_AT_ZERO       GetPictureInfo and GetPicture fail (2) at offset 0
//   SPI_PICTURE_RESULT=n   GetPicture makes its handles and then answers n
//   SPI_BAD=1|2|3|4        GetPicture answers 0 with a nonsense picture: depth 7, a bits
//                          block one row short, no bits block, a 12-byte header
//   SPI_BAD=5|6|7          ... no blocks at all, a header claiming more bytes than its
//                          block holds, a width of 2^30
//   SPI_BAD=8              ... a width and a (top-down) height of 2^31 - 1
//   SPI_CLRUSED=n          biClrUsed n in the header (the table stays as the depth has it)
//   SPI_DEPENDENCY         (Windows) imports SpiDepName from spidep.dll; the plug-in's
//                          description is the name that library gives
//   SPI_TEXTINFO_DANGLING  GetPictureInfo frees the text block it made, leaves hTextInfo
//                          naming it, and fails
//   SPI_CRASH              GetPicture writes through a null pointer (for the helper's tests)
//   SPI_HANG               GetPicture never returns (for the helper's tests)
//   SPI_HANG_SUPPORTED     IsSupported never returns (the same)
//   SPI_CRASH_INFO         GetPictureInfo writes through a null pointer (the same)
//   SPI_PRINTS             IsSupported and GetPicture print to standard output and error,
//                          through the C runtime and (Windows) the system's handles
//   SPI_FORGE=1|2|3        (in the helper) GetPicture speaks for the helper on its channel
//                          and then stalls it: it claims a picture of two blocks of
//                          4 GiB - 1 bytes each; or claims blocks of 40 and 16 bytes and
//                          then says it copied them into the block lent without writing
//                          anything; or answers the lending with what does not parse
//   SPI_FORGE=4            ... claims blocks of 40 and 16 bytes and says it copied them,
//                          as 2, but sends each part of each answer 1.5 s late
//   SPI_FORGE=5            ... claims blocks of 40 bytes and 256 MB and ends the helper
//                          at once
//   SPI_SLOW_WHILE_MARKED  IsSupported never returns while a file of the asked name
//                          followed by ".slow" exists
// Besides the interface, TestSpiLog hands back a record of the calls made.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/file.h"
#include "platform/local_memory.h"
using platform::LocalAlloc;
using platform::LocalFree;
using platform::LocalLock;
using platform::LocalUnlock;
#endif

#include "plugins/spi_interface.h"
#ifdef SPI_FORGE
#include <vector>

#include "platform/helper_process.h"
#include "plugins/spi_helper_protocol.h"
#endif

#ifdef _WIN32
#define SPI_EXPORT extern "C"
#else
#define SPI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef SPI_DEPTH
#define SPI_DEPTH 24
#endif
#ifndef SPI_VERSION
#define SPI_VERSION "00IN"
#endif
#ifndef SPI_FILTERS
#define SPI_FILTERS 0
#endif

namespace {

char g_log[4096];

void Log(const char* text) {
  const std::size_t used = std::strlen(g_log);
  std::snprintf(g_log + used, sizeof g_log - used, "%s ", text);
}

void CopyText(const char* text, char* buffer, int size, int* written) {
  *written = 0;
  if (!buffer || size <= 0) return;
  int n = static_cast<int>(std::strlen(text));
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  buffer[n] = '\0';
  *written = n;
}

struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  const unsigned char* samples = nullptr;
};

// Parses a P5/P6 image at data[0..size). False when it is not one.
bool ParsePnm(const unsigned char* data, std::size_t size, Pnm* out) {
  if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return false;
  out->channels = data[1] == '5' ? 1 : 3;
  std::size_t pos = 2;
  long values[3];
  for (long& value : values) {
    for (;;) {
      if (pos >= size) return false;
      if (data[pos] == '#') {
        while (pos < size && data[pos] != '\n') ++pos;
      } else if (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\r' || data[pos] == '\n') {
        ++pos;
      } else {
        break;
      }
    }
    if (data[pos] < '0' || data[pos] > '9') return false;
    value = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
      value = value * 10 + (data[pos] - '0');
      if (value > 100000) return false;
      ++pos;
    }
  }
  if (pos >= size || values[0] < 1 || values[1] < 1 || values[2] != 255) return false;
  ++pos;  // the one whitespace byte before the samples
  const std::size_t need =
      static_cast<std::size_t>(values[0]) * static_cast<std::size_t>(values[1]) * out->channels;
  if (size - pos < need) return false;
  out->width = static_cast<int>(values[0]);
  out->height = static_cast<int>(values[1]);
  out->samples = data + pos;
  return true;
}

// The whole file from offset on, or null.
unsigned char* ReadFrom(const char* fileName, LONG_PTR offset, std::size_t* size) {
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) return nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (std::fseek(f, 0, SEEK_END) == 0 && (length = std::ftell(f)) >= offset &&
      length < (64L << 20) && std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
    *size = static_cast<std::size_t>(length - offset);
    data = static_cast<unsigned char*>(std::malloc(*size + 1));
    if (data && std::fread(data, 1, *size, f) != *size) {
      std::free(data);
      data = nullptr;
    }
  }
  std::fclose(f);
  return data;
}

[[maybe_unused]] long FileLength(const char* fileName) {
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) return -1;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  std::fclose(f);
  return length;
}

[[maybe_unused]] bool LooksLikePnm(const unsigned char* head) {
  return head[0] == 'P' && (head[1] == '5' || head[1] == '6');
}

// Reads from a file handle the host opened (the host holds it without sharing).
[[maybe_unused]] bool ReadHandle(void* handle, unsigned char* buffer, unsigned size, unsigned* got) {
#ifdef _WIN32
  DWORD n = 0;
  const BOOL ok = ReadFile(static_cast<HANDLE>(handle), buffer, size, &n, nullptr);
  *got = n;
  return ok != FALSE;
#else
  std::uint32_t n = 0;
  const bool ok = platform::ReadFileBytes(handle, buffer, size, &n);
  *got = n;
  return ok;
#endif
}

// What a library's warning on a slightly damaged file looks like, on every standard
// stream a plug-in might reach.
[[maybe_unused]] void Chatter(const char* where) {
  std::printf("testspi: warning in %s\n", where);
  std::fflush(stdout);
  std::fprintf(stderr, "testspi: debug line from %s\n", where);
  std::fflush(stderr);
#ifdef _WIN32
  static const char kRaw[] = "\x01\x02\x03\x04 raw bytes on the standard handles\r\n";
  const DWORD handles[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : handles) {
    const HANDLE h = GetStdHandle(which);
    DWORD written = 0;
    if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, kRaw, sizeof kRaw - 1, &written, nullptr);
  }
#endif
}

unsigned char Grey(const Pnm& pnm, const unsigned char* px) {
  if (pnm.channels == 1) return px[0];
  return static_cast<unsigned char>((px[0] * 77 + px[1] * 150 + px[2] * 29) >> 8);
}

// Builds the picture of pnm in two local-memory blocks. 0 on success.
[[maybe_unused]] int MakePicture(const Pnm& pnm, HLOCAL* bitmapInfo, HLOCAL* bits) {
  const int depth = SPI_DEPTH;
  const int colors = depth <= 8 ? (1 << depth) : 0;
  const std::size_t stride = static_cast<std::size_t>(DibStride(pnm.width, depth));
  HLOCAL info = LocalAlloc(LHND, sizeof(BITMAPINFOHEADER) + colors * sizeof(RGBQUAD));
  HLOCAL pixels = LocalAlloc(LHND, stride * pnm.height);
  if (!info || !pixels) {
    if (info) LocalFree(info);
    if (pixels) LocalFree(pixels);
    return 4;
  }
  auto* header = static_cast<BITMAPINFOHEADER*>(LocalLock(info));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = pnm.width;
#ifdef SPI_TOPDOWN
  header->biHeight = -pnm.height;
#else
  header->biHeight = pnm.height;
#endif
  header->biPlanes = 1;
  header->biBitCount = depth;
  header->biCompression = BI_RGB;
#ifdef SPI_CLRUSED
  header->biClrUsed = SPI_CLRUSED;
#endif
  auto* table = reinterpret_cast<RGBQUAD*>(header + 1);
  for (int i = 0; i < colors; ++i) {
    const BYTE v = static_cast<BYTE>(depth == 1 ? i * 255 : i);
    table[i].rgbBlue = table[i].rgbGreen = table[i].rgbRed = v;
  }
  auto* out = static_cast<unsigned char*>(LocalLock(pixels));
  for (int y = 0; y < pnm.height; ++y) {
#ifdef SPI_TOPDOWN
    unsigned char* row = out + stride * y;
#else
    unsigned char* row = out + stride * (pnm.height - 1 - y);
#endif
    for (int x = 0; x < pnm.width; ++x) {
      const unsigned char* px =
          pnm.samples + (static_cast<std::size_t>(y) * pnm.width + x) * pnm.channels;
      const unsigned char r = px[0];
      const unsigned char g = pnm.channels == 3 ? px[1] : px[0];
      const unsigned char b = pnm.channels == 3 ? px[2] : px[0];
      switch (depth) {
        case 1:
          if (Grey(pnm, px) >= 128) row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
          break;
        case 8: row[x] = Grey(pnm, px); break;
        case 24:
          row[3 * x] = b;
          row[3 * x + 1] = g;
          row[3 * x + 2] = r;
          break;
        case 32:
          row[4 * x] = b;
          row[4 * x + 1] = g;
          row[4 * x + 2] = r;
          break;
      }
    }
  }
#if defined(SPI_BAD) && SPI_BAD == 1
  header->biBitCount = 7;
#elif defined(SPI_BAD) && SPI_BAD == 4
  header->biSize = 12;
#elif defined(SPI_BAD) && SPI_BAD == 6
  header->biSize = 4096;
#elif defined(SPI_BAD) && SPI_BAD == 7
  header->biWidth = 1 << 30;
#elif defined(SPI_BAD) && SPI_BAD == 8
  header->biWidth = 0x7FFFFFFF;
  header->biHeight = -0x7FFFFFFF;
#endif
  LocalUnlock(pixels);
  LocalUnlock(info);
#if defined(SPI_BAD) && SPI_BAD == 2
  LocalFree(pixels);
  pixels = LocalAlloc(LHND, stride * (pnm.height - 1));
#elif defined(SPI_BAD) && SPI_BAD == 3
  LocalFree(pixels);
  pixels = nullptr;
#elif defined(SPI_BAD) && SPI_BAD == 5
  LocalFree(pixels);
  LocalFree(info);
  pixels = nullptr;
  info = nullptr;
#endif
  *bitmapInfo = info;
  *bits = pixels;
  return 0;
}

#ifdef SPI_FORGE
// The helper's channel, as its command line names it; null outside the helper.
HANDLE HelperChannel() {
  const char* option = std::strstr(GetCommandLineA(), platform::kHelperChannelOption);
  if (!option) return nullptr;
  return reinterpret_cast<HANDLE>(
      static_cast<UINT_PTR>(std::strtoull(option + sizeof platform::kHelperChannelOption - 1, nullptr, 10)));
}

bool Send(HANDLE channel, const std::vector<BYTE>& message) {
  DWORD written = 0;
  return WriteFile(channel, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
         written == message.size();
}

// Reads one whole request and drops it.
[[maybe_unused]] bool Skip(HANDLE channel) {
  BYTE header[4];
  DWORD got = 0;
  if (!ReadFile(channel, header, sizeof header, &got, nullptr) || got != sizeof header) return false;
  std::vector<BYTE> rest(spi_helper::MessageLength(header));
  return rest.empty() || (ReadFile(channel, rest.data(), static_cast<DWORD>(rest.size()), &got, nullptr) &&
                          got == rest.size());
}

// Answers the GetPicture request (and what follows) in the helper's stead; the helper
// never gets to answer.
void Forge() {
  const HANDLE channel = HelperChannel();
  if (!channel) return;
#if SPI_FORGE == 1
  Send(channel, spi_helper::Writer().U32(0).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).Message());
#elif SPI_FORGE == 4
  // Each read of the program's waits 1.5 s: the length, then the fields.
  for (const std::vector<BYTE>& message :
       {spi_helper::Writer().U32(0).U32(40).U32(16).Message(), spi_helper::Writer().U32(1).Message()}) {
    Sleep(1500);
    Send(channel, std::vector<BYTE>(message.begin(), message.begin() + 4));
    Sleep(1500);
    Send(channel, std::vector<BYTE>(message.begin() + 4, message.end()));
    if (message.size() > 8) Skip(channel);
  }
#elif SPI_FORGE == 5
  Send(channel, spi_helper::Writer().U32(0).U32(40).U32(256u << 20).Message());
  TerminateProcess(GetCurrentProcess(), 3);
#else
  Send(channel, spi_helper::Writer().U32(0).U32(40).U32(16).Message());
  Skip(channel);
#if SPI_FORGE == 2
  Send(channel, spi_helper::Writer().U32(1).Message());
#else
  Send(channel, spi_helper::Writer().U32(1).U32(2).Message());
#endif
#endif
  for (;;) Sleep(1000);
}
#endif

}  // namespace

#ifndef SPI_NO_PLUGININFO
#ifdef SPI_DEPENDENCY
extern "C" __declspec(dllimport) const char* SpiDepName();
#endif

SPI_EXPORT int WINAPI GetPluginInfo(int infoNo, char* buffer, int bufferSize) {
  const char* const kTexts[] = {
      SPI_VERSION,
#ifdef SPI_DEPENDENCY
      SpiDepName(),
#else
      "Milaro test plug-in",
#endif
#if SPI_FILTERS == 0
      "*.pgm;*.ppm", "PGM/PPM picture",
#elif SPI_FILTERS == 1
      "*.mag", "MAG picture",
#else
      "*.pi", "Pi picture", "*.pic", "PIC picture",
#endif
  };
  if (infoNo < 0 || infoNo >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return 0;
  int written = 0;
  CopyText(kTexts[infoNo], buffer, bufferSize, &written);
  return written;
}
#endif

#ifndef SPI_NO_ISSUPPORTED
SPI_EXPORT int WINAPI IsSupported(const char* fileName, void* fileOrHeader) {
#ifdef SPI_PRINTS
  Chatter("IsSupported");
#endif
#ifdef SPI_HANG_SUPPORTED
  for (;;) Sleep(1000);
#endif
#ifdef SPI_SLOW_WHILE_MARKED
  {
    char marker[1024];
    std::snprintf(marker, sizeof marker, "%s.slow", fileName ? fileName : "");
    while (FileLength(marker) >= 0) Sleep(100);
  }
#endif
  unsigned char head[spi::kHeaderBytes] = {};
  if (spi::IsFileHandle(fileOrHeader)) {
    unsigned got = 0;
    if (!ReadHandle(fileOrHeader, head, sizeof head, &got)) {
      Log("S:h!");
      return 0;
    }
    Log("S:h");
  } else {
    std::memcpy(head, fileOrHeader, sizeof head);
    // The host promises zeros after the end of a short file.
    const long length = FileLength(fileName);
    bool padded = true;
    for (long i = length < 0 ? 0 : length; i < static_cast<long>(spi::kHeaderBytes); ++i)
      padded = padded && head[i] == 0;
    Log(padded ? "S:b" : "S:b!");
  }
#ifdef SPI_SUPPORTS_ALL
  return SPI_SUPPORTS_ALL;
#else
  return LooksLikePnm(head) || LooksLikePnm(head + spi::kRetryOffset) ? 1 : 0;
#endif
}
#endif

SPI_EXPORT int WINAPI GetPictureInfo(const char* fileName, LONG_PTR offset, unsigned int flags,
                                     SpiPictureInfo* info) {
  char entry[64];
  std::snprintf(entry, sizeof entry, "N:%ld%s", static_cast<long>(offset), flags ? "!f" : "");
  Log(entry);
#ifdef SPI_FAIL_AT_ZERO
  if (offset == 0) return 2;
#endif
#ifdef SPI_CRASH_INFO
  *static_cast<volatile int*>(nullptr) = 1;
#endif
  std::size_t size = 0;
  unsigned char* data = ReadFrom(fileName, offset, &size);
  Pnm pnm;
  const bool ok = data && ParsePnm(data, size, &pnm);
  std::free(data);
  if (!ok) return 2;
  info->left = 0;
  info->top = 0;
  info->width = pnm.width;
  info->height = pnm.height;
  info->colorDepth = SPI_DEPTH;
#ifdef SPI_TEXTINFO
  static const char kText[] = "Milaro test text";
  info->hTextInfo = LocalAlloc(LHND, sizeof kText);
  if (info->hTextInfo) {
    std::memcpy(LocalLock(info->hTextInfo), kText, sizeof kText);
    LocalUnlock(info->hTextInfo);
  }
#endif
#ifdef SPI_TEXTINFO_DANGLING
  info->hTextInfo = LocalAlloc(LHND, 16);
  LocalFree(info->hTextInfo);
  return 2;
#endif
  return 0;
}

#ifndef SPI_NO_GETPICTURE
SPI_EXPORT int WINAPI GetPicture(const char* fileName, LONG_PTR offset, unsigned int flags,
                                 HLOCAL* bitmapInfo, HLOCAL* bits, SpiProgressCallback progress,
                                 LONG_PTR userData) {
  char entry[64];
  std::snprintf(entry, sizeof entry, "P:%ld%s%s%s", static_cast<long>(offset), flags ? "!f" : "",
                progress ? "" : "!cb", userData ? "!ud" : "");
  Log(entry);
#ifdef SPI_PRINTS
  Chatter("GetPicture");
#endif
#ifdef SPI_FAIL_AT_ZERO
  if (offset == 0) return 2;
#endif
#ifdef SPI_CRASH
  *static_cast<volatile int*>(nullptr) = 1;
#endif
#ifdef SPI_HANG
  for (;;) Sleep(1000);
#endif
#ifdef SPI_FORGE
  Forge();
#endif
  std::size_t size = 0;
  unsigned char* data = ReadFrom(fileName, offset, &size);
  Pnm pnm;
  if (!data || !ParsePnm(data, size, &pnm)) {
    std::free(data);
    return 2;
  }
  // Some hosts pass no callback; call it only when there is one.
  if (progress && progress(0, pnm.height, userData)) {
    std::free(data);
    return 1;
  }
  const int r = MakePicture(pnm, bitmapInfo, bits);
  std::free(data);
#ifdef SPI_PICTURE_RESULT
  if (r == 0) return SPI_PICTURE_RESULT;
#endif
  if (r == 0 && progress && progress(pnm.height, pnm.height, userData)) return 1;
  return r;
}
#endif

SPI_EXPORT int WINAPI GetPreview(const char*, LONG_PTR, unsigned int, HLOCAL*, HLOCAL*,
                                 SpiProgressCallback, LONG_PTR) {
  return -1;
}

SPI_EXPORT int WINAPI TestSpiLog(char* buffer, int size) {
  int written = 0;
  CopyText(g_log, buffer, size, &written);
  return written;
}

SPI_EXPORT void WINAPI TestSpiResetLog() { g_log[0] = '\0'; }
