#include "platform/text.h"

#include <windows.h>

namespace platform {

bool IsLeadByte(BYTE c) { return ::IsDBCSLeadByte(c) != FALSE; }

void LowerMultiByte(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const BYTE c = static_cast<BYTE>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size()) {
      // One character through the system's case mapping; kept only when its lower
      // case is a double-byte character again, so the string keeps its layout.
      WCHAR wide[2];
      const int n = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &text[i], 2, wide, 2);
      if (n == 1) {
        ::CharLowerBuffW(wide, 1);
        char lower[4];
        BOOL lossy = FALSE;
        const int m = ::WideCharToMultiByte(CP_ACP, 0, wide, 1, lower, sizeof lower, nullptr, &lossy);
        if (m == 2 && !lossy && IsLeadByte(static_cast<BYTE>(lower[0]))) {
          text[i] = lower[0];
          text[i + 1] = lower[1];
        }
      }
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

}  // namespace platform
