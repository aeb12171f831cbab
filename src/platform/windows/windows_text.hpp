// Texts at the edge of the system: the program speaks UTF-8, the system's
// wide calls UTF-16; the system's error codes as readable texts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// UTF-8 to UTF-16; nothing when the bytes are not valid UTF-8.
std::optional<std::wstring> widen(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// The text of a fixed-size field: up to its first zero, or the whole field.
std::string narrow_field(std::wstring_view field);

// The system's description of an error code and the code itself, such as
// "The system cannot find the file specified. (error 2)".
std::string windows_error_text(DWORD code);

// The same for the calling thread's last error.
std::string last_error_text();

}  // namespace tolvek
