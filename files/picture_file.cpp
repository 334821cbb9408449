#include "files/picture_file.h"

#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "platform/text.h"
#include "plugins/plugin_picture.h"

namespace {

// Position of the last "." that is a character of its own (never the second byte
// of a double-byte character), or npos.
std::size_t LastDot(const std::string& path) {
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
      ++i;
    } else if (path[i] == '.') {
      dot = i;
    }
  }
  return dot;
}

// The BMP read: CDibImage::ReadBmp, then the size from the buffer.
BOOL ReadBmpFile(const std::string& path, CDibImage& dib, int& width, int& height,
                 const std::atomic<bool>* cancel) {
  if (!dib.ReadBmp(path.c_str(), cancel)) return FALSE;
  width = dib.GetWidth();
  height = dib.GetHeight();
  return TRUE;
}

}  // namespace

std::string GetExtension(const std::string& path) {
  const std::size_t dot = LastDot(path);
  return LowerPath(dot == std::string::npos ? path : path.substr(dot + 1));
}

BOOL IsJpegExtension(const std::string& path) { return ChooseReader(path) == PictureReader::kJpeg; }

BOOL IsPngExtension(const std::string& path) { return ChooseReader(path) == PictureReader::kPng; }

BOOL IsBmpExtension(const std::string& path) { return ChooseReader(path) == PictureReader::kBmp; }

std::string LowerPath(const std::string& path) {
  std::string lower = path;
  platform::LowerMultiByte(lower);
  return lower;
}

PictureReader ChooseReader(const std::string& path) {
  const std::string ext = GetExtension(path);
  for (const BuiltInExtension& known : kBuiltInExtensions) {
    if (ext == known.extension) return known.reader;
  }
  return PictureReader::kPlugin;
}

BOOL ReadPictureInto(const std::string& path, CSpiPluginList* plugins, CDibImage& target, int& width, int& height,
                     const std::atomic<bool>* cancel, bool turnByExif, CRowProgress* progress) {
  switch (ChooseReader(path)) {
    case PictureReader::kJpeg:
      return ReadJpegOrientedInto(path.c_str(), target, width, height, cancel, turnByExif, progress);
    case PictureReader::kPng: return ReadPngInto(path.c_str(), target, width, height, cancel);
    case PictureReader::kBmp:
      target.Release();
      return ReadBmpFile(path, target, width, height, cancel);
    case PictureReader::kPlugin:
      if (!plugins || !plugins->IsSupported(path.c_str())) return FALSE;
      return ReadPictureByPluginsInto(*plugins, path.c_str(), target, width, height);
  }
  return FALSE;
}

BOOL ReadPicture(const std::string& path, CSpiPluginList& plugins, CDibImage& dib, int& width,
                 int& height) {
  CDibImage scratch;
  int w = 0, h = 0;
  if (!ReadPictureInto(path, &plugins, scratch, w, h, nullptr)) return FALSE;
  dib.TakeOver(scratch);
  width = w;
  height = h;
  return TRUE;
}
