// Turning a child's raw output bytes into log text.
#pragma once

#include <string>
#include <string_view>

namespace tolvek {

// Decodes bytes as UTF-8, putting one U+FFFD in place of each invalid
// sequence (the longest prefix of a valid sequence counts as one).
std::string utf8_lossy(std::string_view bytes);

// Drops trailing Unicode white space; the text must be valid UTF-8.
std::string_view trim_trailing_white_space(std::string_view text);

}  // namespace tolvek
