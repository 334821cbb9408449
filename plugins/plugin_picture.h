// The document's read through the plug-ins: decode a file with the first plug-in
// that takes it and draw the picture into a 24-bit buffer.
#pragma once

#include "image/dib_image.h"
#include "platform/types.h"
#include "plugins/spi_plugin_list.h"

// Asks the plug-ins of `plugins` for the picture of path, converts the plug-in's
// pixels one to one into a new bottom-up 24-bit picture of the same size (any depth
// and colour table the plug-in delivers, bottom-up or top-down), moves it into `dib`
// and sets width and height; every handle the plug-in handed back (hTextInfo
// included) is freed. FALSE when no plug-in decoded the file, or the picture's
// memory cannot be had, or the conversion fails: dib, width and height are then
// untouched.
BOOL ReadPictureByPlugins(CSpiPluginList& plugins, const char* path, CDibImage& dib, int& width,
                          int& height);

// The same into `target` itself, for a buffer that is not on screen: its pixel memory
// is reused when it holds a picture of the same size (CDibImage::CreateReusing). On
// FALSE `target` holds no usable picture and width and height are unchanged.
BOOL ReadPictureByPluginsInto(CSpiPluginList& plugins, const char* path, CDibImage& target, int& width,
                              int& height);
