#include "platform/text.h"

namespace platform {
namespace {

// Capitals of code page 932 whose lower-case forms are double-byte characters too:
// first and last code of a run, and the distance to the lower-case run.
struct CaseRun {
  unsigned first;
  unsigned last;
  int delta;
};
constexpr CaseRun kCaseRuns[] = {
    {0x8260, 0x8279, 0x21},    // full-width Ａ-Ｚ to ａ-ｚ
    {0x839F, 0x83B6, 0x20},    // Greek Α-Ω to α-ω
    {0x8440, 0x844E, 0x30},    // Cyrillic А-Н to а-н
    {0x844F, 0x8460, 0x31},    // Cyrillic О-Я to о-я (the trail byte 0x7F is skipped)
    {0x8754, 0x875D, 0x72EC},  // Roman numerals Ⅰ-Ⅹ to ⅰ-ⅹ (0xFA40-0xFA49)
    {0xFA4A, 0xFA53, -10},     // the same capitals in the IBM extension rows
};

}  // namespace

bool IsLeadByte(BYTE c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void LowerMultiByte(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const BYTE c = static_cast<BYTE>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size()) {
      const unsigned code = (c << 8) | static_cast<BYTE>(text[i + 1]);
      for (const CaseRun& run : kCaseRuns) {
        if (code >= run.first && code <= run.last) {
          const unsigned lower = static_cast<unsigned>(static_cast<int>(code) + run.delta);
          text[i] = static_cast<char>(lower >> 8);
          text[i + 1] = static_cast<char>(lower & 0xFF);
          break;
        }
      }
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

}  // namespace platform
