// Plug-in file names in the system's multi-byte code page: the last component of a
// library's path, and names compared without regard to case. A double-byte character
// is never split, and its second byte is never taken for a '\' or a letter.
#pragma once

#include <string>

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

// The last component of a path: what follows the last '\', '/' or drive colon.
// A path that ends in a separator gives an empty text.
inline std::string FileNamePart(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<BYTE>(path[i]);
    if (platform::IsLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/' || (c == ':' && i == 1)) {
      start = i + 1;
    }
  }
  return path.substr(start);
}

}  // namespace mbcs
