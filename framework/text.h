// Conversions between the program's multi-byte texts and the UTF-16 that windows show.
//
// The program's own texts are code page 932 strings; paths are in the ANSI code page
// (CP_ACP). Windows, dialogs and message boxes are driven through the W functions, so
// every text is converted explicitly, with the code page it is written in, where it
// is shown. That keeps the Japanese texts readable whatever the system's code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace framework {

inline constexpr UINT kTextCodePage = 932;

std::wstring Widen(std::string_view text, UINT codePage);
std::string Narrow(std::wstring_view text, UINT codePage);

// A string-table text of the program's module; empty when there is none.
std::wstring LoadResourceString(UINT id);

// Field `index` of a string-table text whose fields are separated by "\n" (a command's
// prompt is field 0, a document-template string has seven).
std::wstring ResourceStringField(UINT id, int index);

}  // namespace framework
