// One of the project's own plug-ins (MILARO_FUZZ_SPI names the built library) through
// the plug-in calling convention. Inputs of odd length go through the memory form of
// GetPicture and GetPictureInfo, whose answers are checked here; inputs of even length
// are written to a file and read by the host (ReadPictureByPluginsInto), as the document
// reads them. One input in four has its progress callback ask to stop after a few
// calls, chosen by the input's first byte.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_file.h"
#include "platform/local_memory.h"
#include "plugins/plugin_picture.h"

// libheif 1.15 hands an image item without data to dav1d as an empty buffer it made
// with dav1d_data_create; dav1d refuses it, and libheif frees only buffers with bytes
// in them, so dav1d's 40-byte block of that buffer stays behind. The plug-in cannot
// see an item's data through libheif's interface, so that block of Debian's libdav1d
// (whose stack ends inside it) is left out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace {

struct Plugin {
  CSpiPluginList list;  // holds only this plug-in
  CSpiPlugin* spi = nullptr;
};

// The plug-in, copied alone into a folder of this process and loaded from there.
Plugin& Loaded() {
  static Plugin* plugin = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(dir ? dir : "/tmp") / ("milaro-fuzz-spi-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path built(MILARO_FUZZ_SPI);
    std::filesystem::copy_file(built, folder / built.filename(), std::filesystem::copy_options::overwrite_existing);
    auto* p = new Plugin;
    if (p->list.LoadDirectory(folder.string().c_str()) != 1) std::abort();
    p->spi = &p->list[0];
    std::filesystem::remove_all(folder);  // the library stays loaded
    return p;
  }();
  return *plugin;
}

int g_callsLeft = -1;  // progress calls before asking to stop; -1: never
bool g_asked = false;  // whether the callback asked to stop

int WINAPI Progress(int done, int total, LONG_PTR userData) {
  if (userData != 42 || done < 0 || total < 0 || done > total || g_asked) std::abort();
  if (g_callsLeft < 0) return 0;
  g_asked = g_callsLeft-- == 0;
  return g_asked ? 1 : 0;
}

// A picture as the interface promises it: a 40-byte header, 8 bits with 256 colours
// or 24 bits, bottom-up, every row inside the bits block, and what GetPictureInfo
// says of it. Reads both ends of every row (the plug-in's own writes are checked by
// the sanitizer inside it).
void CheckPicture(HLOCAL info, HLOCAL bits, const SpiPictureInfo& said) {
  if (!info || !bits) std::abort();
  const auto* header = static_cast<const BITMAPINFOHEADER*>(platform::LocalLock(info));
  const int depth = header->biBitCount;
  if (header->biSize != 40 || header->biWidth <= 0 || header->biHeight <= 0 || header->biPlanes != 1 ||
      (depth != 8 && depth != 24) || header->biCompression != BI_RGB)
    std::abort();
  if (said.width != header->biWidth || said.height != header->biHeight || said.colorDepth != depth) std::abort();
  const std::size_t colours = depth == 8 ? 256 : 0;
  if (header->biClrUsed != colours || platform::LocalSize(info) < 40 + 4 * colours) std::abort();
  const std::size_t bytes = static_cast<std::size_t>(DibStride(header->biWidth, depth)) * header->biHeight;
  if (platform::LocalSize(bits) < bytes || header->biSizeImage != bytes) std::abort();
  const auto* p = static_cast<const BYTE*>(platform::LocalLock(bits));
  const std::size_t stride = bytes / header->biHeight;
  volatile unsigned sum = 0;
  for (std::size_t row = 0; row < bytes; row += stride) sum = sum + p[row] + p[row + stride - 1];
  platform::LocalUnlock(bits);
  platform::LocalUnlock(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Plugin& plugin = Loaded();
  g_callsLeft = size > 0 && data[0] % 4 == 0 ? data[0] / 4 % 8 : -1;
  g_asked = false;
  if (size % 2 == 1) {
    auto* buf = reinterpret_cast<const char*>(data);
    HLOCAL info = nullptr, bits = nullptr;
    const int r = plugin.spi->Entries().m_pfnGetPicture(buf, static_cast<LONG_PTR>(size), 1, &info, &bits, Progress, 42);
    // Asked to stop, the plug-in stops (1), and only then.
    if ((r == 1) != g_asked) std::abort();
    SpiPictureInfo said = {};
    const int infoResult = plugin.spi->Entries().m_pfnGetPictureInfo(buf, static_cast<LONG_PTR>(size), 1, &said);
    if (infoResult == 0 && (said.width <= 0 || said.height <= 0 || said.hTextInfo)) std::abort();
    if (r == 0) {
      if (infoResult != 0) std::abort();  // a picture it decodes, it can describe
      CheckPicture(info, bits, said);
      platform::LocalFree(info);
      platform::LocalFree(bits);
    } else if (info || bits) {
      std::abort();  // a failure hands nothing back
    }
    return 0;
  }
  const std::string& path = WriteFuzzFile(data, size, "pic");
  CDibImage dib;
  dib.Create(2, 3, 24);
  if (!dib.CreateSection(nullptr)) std::abort();
  int width = -1, height = -1;
  if (ReadPictureByPluginsInto(plugin.list, path.c_str(), dib, width, height)) {
    if (width != dib.GetWidth() || height != dib.GetHeight() || dib.GetBitCount() != 24) std::abort();
    TouchPicture(dib);
  } else if (width != -1 || height != -1) {
    std::abort();  // a refused file gives no size
  }
  return 0;
}
