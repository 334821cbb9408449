#include "plugins/plugin_picture.h"

#include "platform/dib_surface.h"
#include "platform/local_memory.h"

BOOL ReadPictureByPlugins(CSpiPluginList& plugins, const char* path, CDibImage& dib, int& width,
                          int& height) {
  HLOCAL infoHandle = nullptr;
  HLOCAL bitsHandle = nullptr;
  SpiPictureInfo pictureInfo = {};
  if (plugins.GetPicture(path, &infoHandle, &bitsHandle, &pictureInfo) != CSpiPluginList::kOk)
    return FALSE;
  // Unlocked, then freed: the bits, the header, and the text last.
  platform::ScopedLocal text(pictureInfo.hTextInfo);
  platform::ScopedLocal info(infoHandle);
  platform::ScopedLocal bits(bitsHandle);
  platform::ScopedLocalLock infoLock(info.get());
  platform::ScopedLocalLock bitsLock(bits.get());
  if (!infoLock.get() || !bitsLock.get()) return FALSE;
  const auto* bitmapInfo = static_cast<const BITMAPINFO*>(infoLock.get());
  const int w = bitmapInfo->bmiHeader.biWidth;
  // The list has checked the size; a top-down picture (negative height) still gives a
  // bottom-up buffer of as many rows.
  const int h = bitmapInfo->bmiHeader.biHeight < 0 ? -bitmapInfo->bmiHeader.biHeight
                                                   : bitmapInfo->bmiHeader.biHeight;
  // The picture is made beside the one on screen, which stays when anything fails.
  CDibImage scratch;
  scratch.Create(w, h, 24);
  if (!scratch.CreateSection(nullptr)) return FALSE;
  if (platform::StretchDibits(scratch.m_hMemDC, 0, 0, w, h, 0, 0, w, h, bitsLock.get(), bitmapInfo) ==
      0)
    return FALSE;
  dib.TakeOver(scratch);
  width = w;
  height = h;
  return TRUE;
}
