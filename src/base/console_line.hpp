// Lines for a person watching the program's standard streams.
#pragma once

#include <cstdio>
#include <string_view>

namespace tolvek {

// Writes the text and a line feed to the stream in one write, and flushes:
// lines from other threads, or from other programs writing to the same
// terminal, land before or after it, never inside. Failures are ignored.
void print_line(std::FILE* stream, std::string_view text) noexcept;

}  // namespace tolvek
