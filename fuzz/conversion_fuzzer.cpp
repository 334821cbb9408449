// The conversion of a plug-in picture into the document's 24-bit buffer: the call
// ReadPictureByPluginsInto makes (platform::StretchDibits into a CDibImage), with a header
// and bits from the fuzz input in blocks exactly as large as the host's checks demand
// (header and colour table or masks; stride x rows of bits).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "image/dib_image.h"
#include "platform/dib_surface.h"

namespace {

constexpr std::uint32_t kHeaderSize = sizeof(BITMAPINFOHEADER);
using platform::kHeaderWithMasks;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize + 4) return 0;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  // Small pictures only (at most 64 K pixels): the conversion's logic is per row and
  // column, and large buffers only slow the search down.
  if (h.biWidth <= 0 || h.biWidth > 65536 || h.biHeight == 0 || h.biHeight < -65536 ||
      h.biHeight > 65536)
    return 0;
  if (static_cast<std::int64_t>(h.biWidth) * (h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight) > 65536)
    return 0;
  const int depth = h.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
  if (h.biSize < kHeaderSize || h.biSize > 124) return 0;
  std::size_t table = 0;
  if (h.biCompression == BI_BITFIELDS) {
    if (depth != 16 && depth != 32) return 0;
    if (h.biSize < kHeaderWithMasks) table = 12;
  } else if (h.biCompression != BI_RGB) {
    return 0;
  } else if (depth <= 8) {
    const std::uint32_t entries = h.biClrUsed ? h.biClrUsed : (1u << depth);
    if (entries > (1u << depth)) return 0;
    table = entries * 4;
  }
  const std::size_t infoSize = h.biSize + table;
  const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const std::size_t stride = static_cast<std::size_t>(DibStride(h.biWidth, depth));
  // Exactly sized heap blocks, so the sanitizer sees a read past either.
  std::vector<BYTE> info(infoSize), bits(stride * rows);
  std::size_t used = 0;
  const auto take = [&](std::vector<BYTE>& out) {
    const std::size_t n = std::min(out.size(), size - used);
    std::memcpy(out.data(), data + used, n);
    used += n;
  };
  take(info);
  take(bits);
  const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.data());
  const int w = h.biWidth;
  CDibImage dib;
  dib.Create(w, rows, 24);
  if (!dib.CreateSection(nullptr)) return 0;
  const int copied = platform::StretchDibits(dib.m_hMemDC, 0, 0, w, rows, 0, 0, w, rows, bits.data(), bitmapInfo);
  if (copied != rows) std::abort();
  TouchPicture(dib);
  return 0;
}
