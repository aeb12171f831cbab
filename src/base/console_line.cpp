#include "base/console_line.hpp"

#include <string>

namespace tolvek {

void print_line(std::FILE* stream, std::string_view text) noexcept {
  try {
    std::string line(text);
    line.push_back('\n');
    // A stream's pending bytes first, so the line goes out in a write of its own.
    std::fflush(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  } catch (...) {
  }
}

}  // namespace tolvek
