#include "plugins/plugin_picture.h"

#include "platform/dib_surface.h"
#include "platform/local_memory.h"
#include "plugins/spi_picture.h"

BOOL ReadPictureByPlugins(CSpiPluginList& plugins, const char* path, CDibImage& dib, int& width,
                          int& height) {
  SpiPictureInfo pictureInfo = {};
  CSpiPicture picture;
  if (plugins.GetPicture(path, &picture, &pictureInfo) != CSpiPluginList::kOk) return FALSE;
  platform::ScopedLocal text(pictureInfo.hTextInfo);
  const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(picture.Info());
  const int w = bitmapInfo->bmiHeader.biWidth;
  // The list has checked the size; a top-down picture (negative height) still gives a
  // bottom-up buffer of as many rows.
  const int h = bitmapInfo->bmiHeader.biHeight < 0 ? -bitmapInfo->bmiHeader.biHeight
                                                   : bitmapInfo->bmiHeader.biHeight;
  // The picture is made beside the one on screen, which stays when anything fails.
  CDibImage scratch;
  scratch.Create(w, h, 24);
  if (!scratch.CreateSection(nullptr)) return FALSE;
  if (platform::StretchDibits(scratch.m_hMemDC, 0, 0, w, h, 0, 0, w, h, picture.Bits(), bitmapInfo) == 0)
    return FALSE;
  dib.TakeOver(scratch);
  width = w;
  height = h;
  return TRUE;
}
