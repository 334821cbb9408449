// Plug-in paths and names in the system's multi-byte code page: the last component
// of a library's path, a folder's closing backslash, and names compared without
// regard to case. A double-byte character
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

// True when the last character is a '\' (not the second byte of a double-byte
// character such as 表, 0x95 0x5C).
inline bool EndsWithBackslash(const std::string& text) {
  bool backslash = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    backslash = false;
    if (platform::IsLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) {
      ++i;
    } else {
      backslash = text[i] == '\\';
    }
  }
  return backslash;
}

}  // namespace mbcs
