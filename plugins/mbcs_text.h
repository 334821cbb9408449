// Small helpers for texts in code page 932 (Shift-JIS), the program's multi-byte
// code page: a double-byte character is never split, and its second byte is never
// taken for a '\' or a letter.
#pragma once

#include <string>

namespace mbcs {

// First byte of a code page 932 double-byte character.
inline bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Compares two texts without regard to the case of the letters A-Z; double-byte
// characters compare exactly. True when equal.
inline bool EqualNoCase(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    if (IsLeadByte(*p) && p[1] != 0) {
      if (p[0] != q[0] || p[1] != q[1]) return false;
      p += 2;
      q += 2;
      continue;
    }
    unsigned char x = *p;
    unsigned char y = *q;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
    ++p;
    ++q;
  }
}

// The last component of a path: what follows the last '\', '/' or drive colon.
// A path that ends in a separator gives an empty text.
inline std::string FileNamePart(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      ++i;
    } else if (c == '\\' || c == '/' || (c == ':' && i == 1)) {
      start = i + 1;
    }
  }
  return path.substr(start);
}

}  // namespace mbcs
