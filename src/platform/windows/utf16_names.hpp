// Names and messages from the system's UTF-16 to the program's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tolvek {

// Each unpaired surrogate becomes U+FFFD; the text is taken whole, zeros too.
std::string utf16_lossy(std::wstring_view text);

// A text of a fixed-size field: up to its first zero, or the whole field.
std::string utf16_field_lossy(std::wstring_view field);

}  // namespace tolvek
