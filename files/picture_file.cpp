#include "files/picture_file.h"

#include "image/bmp_reader.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "platform/path_parts.h"
#include "platform/text.h"
#include "plugins/plugin_picture.h"

std::string GetExtension(const std::string& path) {
  const std::size_t dot = platform::SplitPath(path).lastDot;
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
    case PictureReader::kBmp: return ReadBmpInto(path.c_str(), target, width, height, cancel);
    case PictureReader::kPlugin:
      if (!plugins || !plugins->IsSupported(path.c_str())) return FALSE;
      return ReadPictureByPluginsInto(*plugins, path.c_str(), target, width, height);
  }
  return FALSE;
}

BOOL ReadPicture(const std::string& path, CSpiPluginList& plugins, CDibImage& dib, int& width,
                 int& height) {
  return ReadThenTakeOver(dib, width, height, [&](CDibImage& scratch, int& w, int& h) {
    return ReadPictureInto(path, &plugins, scratch, w, h, nullptr);
  });
}
