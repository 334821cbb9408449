// Text in the system's multi-byte code page (Shift-JIS, code page 932, on the
// Japanese system), as paths and names are held throughout the program.
// Windows: the system's ANSI code page through IsDBCSLeadByte and the system's
// case mapping. POSIX: the rules of code page 932.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// TRUE when `c` starts a double-byte character.
bool IsLeadByte(BYTE c);

// Lower-cases `text` in place: single-byte A to Z become a to z, and a double-byte
// character becomes its lower-case form in the code page (full-width Ａ to Ｚ, Greek
// and Cyrillic capitals) when that form is a double-byte character too. A double-byte
// character is never split, also when its second byte is "\" or an A to Z byte.
void LowerMultiByte(std::string& text);

}  // namespace platform
