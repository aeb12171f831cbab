// Text at the edge of the wide-character system calls: the program's UTF-8
// in, the system's UTF-16 out, and the system's error texts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// Absent when `text` is not valid UTF-8 or holds a NUL, which no system
// name may carry.
std::optional<std::wstring> wide_from_utf8(std::string_view text);

// Invalid UTF-16 comes out as U+FFFD rather than failing.
std::string utf8_from_wide(std::wstring_view text);

// The system's own text for an error code, with the code: "Access is
// denied. (error 5)"; only "error 5" when the system has no text for it.
std::string system_error_text(DWORD code);

}  // namespace tolvek
