// The read through the plug-ins: decode a file with the first plug-in that takes it
// and draw the picture into a 24-bit buffer.
#pragma once

#include "image/dib_image.h"
#include "platform/types.h"
#include "plugins/spi_plugin_list.h"

// Asks the plug-ins of `plugins` for the picture of path, converts the plug-in's
// pixels one to one into a bottom-up 24-bit picture of the same size in `target` (any
// depth and colour table the plug-in delivers, bottom-up or top-down) and sets width and
// height; every handle the plug-in handed back (hTextInfo included) is freed. For a
// buffer that is not on screen (ReadThenTakeOver for one that is): its pixel memory is
// reused when it holds a picture of the same size (CDibImage::CreateReusing). FALSE when
// no plug-in decoded the file, or the picture's memory cannot be had, or the conversion
// fails: `target` then holds no usable picture, width and height are unchanged.
BOOL ReadPictureByPluginsInto(CSpiPluginList& plugins, const char* path, CDibImage& target, int& width,
                              int& height);
