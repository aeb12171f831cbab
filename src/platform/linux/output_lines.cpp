/*
 * Splits a child's output bytes into lines and size-capped pieces, keeping the unfinished rest
 * until more bytes arrive or the stream ends.
 */
#include "platform/linux/output_lines.hpp"

namespace tolvek {

void OutputLineSplitter::feed(std::string_view bytes, std::vector<std::string>& pieces) {
  for (const char byte : bytes) {
    partial_.push_back(byte);
    if (byte == '\n' || partial_.size() >= max_piece_) {
      pieces.push_back(std::move(partial_));
      partial_.clear();
    }
  }
}

std::string OutputLineSplitter::finish() {
  std::string rest = std::move(partial_);
  partial_.clear();
  return rest;
}

}  // namespace tolvek
