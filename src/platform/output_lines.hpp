// Cutting a child's output stream into the pieces relayed one by one. Pure
// and defined here in full, so that every system back-end that reads a
// child's pipes uses the same cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvek {

// Collects a stream's bytes as they arrive and hands back each line with its
// line feed. A line longer than `max_piece` bytes is passed on in pieces of
// that size, so a child that never writes a line feed cannot grow it.
class OutputLineSplitter {
 public:
  static constexpr std::size_t kMaxPiece = 64 * 1024;

  explicit OutputLineSplitter(std::size_t max_piece = kMaxPiece) : max_piece_(max_piece) {}

  // Appends `bytes` and moves every completed piece to the end of `pieces`.
  void feed(std::string_view bytes, std::vector<std::string>& pieces) {
    for (const char byte : bytes) {
      partial_.push_back(byte);
      if (byte == '\n' || partial_.size() >= max_piece_) {
        pieces.push_back(std::move(partial_));
        partial_.clear();
      }
    }
  }

  // At the end of the stream: the unfinished rest, empty when there is none.
  std::string finish() {
    std::string rest = std::move(partial_);
    partial_.clear();
    return rest;
  }

 private:
  std::size_t max_piece_;
  std::string partial_;
};

}  // namespace tolvek
