// The document's read through the plug-ins: decode a file with the first plug-in
// that takes it and draw the picture into a 24-bit buffer.
#pragma once

#include "image/dib_image.h"
#include "platform/types.h"
#include "plugins/spi_plugin_list.h"

// Asks the plug-ins of `plugins` for the picture of path, makes `dib` a bottom-up
// 24-bit picture of the same size, converts the plug-in's pixels into it one to one
// (any depth and colour table the plug-in delivers, bottom-up or top-down), frees
// every handle the plug-in handed back (hTextInfo included) and sets width and
// height. FALSE when no plug-in decoded the file: then dib, width and height are
// untouched. FALSE also when the buffer cannot be made (dib is then empty).
BOOL ReadPictureByPlugins(CSpiPluginList& plugins, const char* path, CDibImage& dib, int& width,
                          int& height);
