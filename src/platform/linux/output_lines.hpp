// Cutting a child's output stream into the pieces relayed one by one. Pure:
// any back-end that reads a child's pipes may use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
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
  void feed(std::string_view bytes, std::vector<std::string>& pieces);

  // At the end of the stream: the unfinished rest, empty when there is none.
  std::string finish();

 private:
  std::size_t max_piece_;
  std::string partial_;
};

}  // namespace tolvek
