// The portable file logic: the extension of a path, the choice of a reader by
// extension, and the one read that dispatches to the readers' ...Into forms. The
// viewer (through CPictureLoader, into its spare buffer), milaro-tool and the
// benchmarks read through ReadPictureInto (ReadPicture wraps it for a buffer without
// a spare), so they choose and call the readers the same way.
//
// Paths are full paths in the system's multi-byte code page.
#pragma once

#include <atomic>
#include <string>

#include "image/dib_image.h"
#include "image/row_progress.h"
#include "plugins/spi_plugin_list.h"

// The text after the last "." of the whole path (a dot in a folder name counts when
// the file name has none), lower-cased; the whole path lower-cased when there is no
// dot at all.
std::string GetExtension(const std::string& path);
BOOL IsJpegExtension(const std::string& path);  // "jpg" or "jpeg"
BOOL IsPngExtension(const std::string& path);   // "png"
BOOL IsBmpExtension(const std::string& path);   // "bmp"

// The path lower-cased with the code page's multi-byte rules (as the document
// stores the path of the picture on screen).
std::string LowerPath(const std::string& path);

enum class PictureReader { kJpeg, kPng, kBmp, kPlugin };

// The extensions the program reads itself (lower case, without the dot), each with
// its reader: the one list the readers are chosen by and the installer registers.
struct BuiltInExtension {
  const char* extension;
  PictureReader reader;
};
inline constexpr BuiltInExtension kBuiltInExtensions[] = {
    {"jpg", PictureReader::kJpeg},
    {"jpeg", PictureReader::kJpeg},
    {"png", PictureReader::kPng},
    {"bmp", PictureReader::kBmp},
};

// The reader the lower-cased extension chooses; every extension that is not built
// in goes to the plug-ins.
PictureReader ChooseReader(const std::string& path);

// Reads `path` into `target` with the reader its extension chooses, each reusing the
// buffer's memory as it can (a BMP with a colour table gets a section of its own); any
// other extension goes to `plugins` when one of them supports the file (never when
// `plugins` is null). On FALSE `target` holds no usable picture and width and height
// are unchanged. A file with a built-in extension is
// never offered to the plug-ins, even when its reader fails. A raised `cancel` (may be
// null) stops a built-in reader with FALSE. With `turnByExif`, a JPEG is turned by its
// Exif orientation. `progress` (may be null) is told the rows as they come by the
// readers that can (a JPEG that is not turned); the caller ends it.
BOOL ReadPictureInto(const std::string& path, CSpiPluginList* plugins, CDibImage& target, int& width, int& height,
                     const std::atomic<bool>* cancel, bool turnByExif = false, CRowProgress* progress = nullptr);

// ReadPictureInto through ReadThenTakeOver: on TRUE `dib` holds the picture and width
// and height are its size; on FALSE all three are as they were. For a reader that keeps
// no spare (milaro-tool effect, tests).
BOOL ReadPicture(const std::string& path, CSpiPluginList& plugins, CDibImage& dib, int& width,
                 int& height);
