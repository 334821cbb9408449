// Where a path in the system's multi-byte code page splits, found by one walk over its
// characters. A double-byte character is one character: its second byte (0x5C in 表,
// ソ and 能) is never taken for a '\', a '/', a ':' or a '.'. The separators are '\',
// '/' and the colon of a drive, which is the path's second byte ("C:a.jpg"); no other
// ':' separates anything. Portable: the code page's lead bytes come from IsLeadByte.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct PathParts {
  // First byte of the last component ("a.jpg" of "C:\pics\a.jpg"): just after the last
  // separator, 0 when there is none, the path's size when it ends in one.
  std::size_t nameStart = 0;
  // The last '.' of the whole path (a folder's too), npos when there is none.
  std::size_t lastDot = std::string::npos;
  // The last character is a '\'.
  bool endsWithBackslash = false;
};

PathParts SplitPath(const std::string& path);

}  // namespace platform
