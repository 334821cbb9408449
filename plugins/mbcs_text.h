// Plug-in paths and names in the system's multi-byte code page: the last component
// of a library's path, a folder's closing backslash, and names compared without
// regard to case. A double-byte character
// is never split, and its second byte is never taken for a '\' or a letter.
#pragma once

#include <string>

#include "platform/path_parts.h"
#include "platform/text.h"

namespace mbcs {

// True when the texts are equal after multi-byte lower-casing.
inline bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  std::string x = a;
  std::string y = b;
  platform::LowerMultiByte(x);
  platform::LowerMultiByte(y);
  return x == y;
}

// The last component of a path (platform::SplitPath): what follows the last '\', '/'
// or drive colon. A path that ends in a separator gives an empty text.
inline std::string FileNamePart(const std::string& path) { return path.substr(platform::SplitPath(path).nameStart); }

// True when the last character is a '\' (not the second byte of a double-byte
// character such as 表, 0x95 0x5C).
inline bool EndsWithBackslash(const std::string& text) { return platform::SplitPath(text).endsWithBackslash; }

}  // namespace mbcs
