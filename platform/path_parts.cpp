#include "platform/path_parts.h"

#include "platform/text.h"

namespace platform {

PathParts SplitPath(const std::string& path) {
  PathParts parts;
  for (std::size_t i = 0; i < path.size(); ++i) {
    parts.endsWithBackslash = false;
    const char c = path[i];
    if (IsLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
      ++i;  // the second byte belongs to the character
    } else if (c == '\\' || c == '/' || (c == ':' && i == 1)) {
      parts.nameStart = i + 1;
      parts.endsWithBackslash = c == '\\';
    } else if (c == '.') {
      parts.lastDot = i;
    }
  }
  return parts;
}

}  // namespace platform
