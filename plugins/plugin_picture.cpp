#include "plugins/plugin_picture.h"

#include <cstring>

#include "platform/dib_surface.h"
#include "platform/local_memory.h"
#include "plugins/spi_picture.h"

namespace {

// A plug-in's 24-bit picture into the 24-bit target of its size, row by row: what
// StretchDIBits makes of it one to one, without its per-pixel conversion. The list has
// checked that the bits hold every row.
void CopyRows24(const BITMAPINFOHEADER& header, const BYTE* bits, CDibImage& target) {
  const int w = header.biWidth;
  const bool topDown = header.biHeight < 0;
  const int h = topDown ? -header.biHeight : header.biHeight;
  const std::size_t stride = static_cast<std::size_t>(DibStride(w, 24));
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
  for (int y = 0; y < h; ++y) {
    // Row y from the top is row y of a top-down block, row h - 1 - y of a bottom-up one.
    const BYTE* row = bits + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
    std::memcpy(target.GetPixelAddress(0, y), row, rowBytes);
  }
}

}  // namespace

BOOL ReadPictureByPluginsInto(CSpiPluginList& plugins, const char* path, CDibImage& target, int& width,
                              int& height) {
  SpiPictureInfo pictureInfo = {};
  CSpiPicture picture;
  if (plugins.GetPicture(path, &picture, &pictureInfo) != CSpiPluginList::kOk) return FALSE;
  platform::ScopedLocal text(pictureInfo.hTextInfo);
  const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(picture.Info());
  const BITMAPINFOHEADER& header = bitmapInfo->bmiHeader;
  const int w = header.biWidth;
  // The list has checked the size; a top-down picture (negative height) still gives a
  // bottom-up buffer of as many rows.
  const int h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  // The buffer's own memory when it holds a picture of this size (the next photo of a
  // folder); otherwise a new section, as for a first picture. A section made over a
  // new pixel store costs more than a plain one under Wine, whose pagefile-backed
  // mappings are shared memory: 70 ms more for a 24-megapixel picture.
  if (target.m_hBitmap && target.GetWidth() == w && target.GetHeight() == h && target.GetBitCount() == 24) {
    if (!target.CreateReusing(w, h, 24)) return FALSE;
  } else {
    target.Create(w, h, 24);
    if (!target.CreateSection(nullptr)) return FALSE;
  }
  if (header.biBitCount == 24 && header.biCompression == BI_RGB) {
    CopyRows24(header, static_cast<const BYTE*>(picture.Bits()), target);
  } else if (platform::StretchDibits(target.m_hMemDC, 0, 0, w, h, 0, 0, w, h, picture.Bits(), bitmapInfo) == 0) {
    return FALSE;
  }
  width = w;
  height = h;
  return TRUE;
}
