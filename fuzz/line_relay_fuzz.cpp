// The core's output stream as log lines. The first byte picks the longest
// piece and how the rest arrives in reads; the pieces put together give back
// the stream, do not depend on how it was read, and each becomes one log line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/lossy_text.hpp"
#include "main/app/core_output_line.hpp"
#include "platform/output_lines.hpp"

namespace {

using tolvek::ChildEvent;
using tolvek::OutputLineSplitter;

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> split(std::string_view stream, std::size_t max_piece, std::size_t read_size) {
  OutputLineSplitter splitter(max_piece);
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    splitter.feed(stream.substr(at, read_size), pieces);
  }
  std::string rest = splitter.finish();
  if (!rest.empty()) pieces.push_back(std::move(rest));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max_piece = 1 + data[0] % 64;
  const std::size_t read_size = 1 + data[0] / 64;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto pieces = split(stream, max_piece, read_size);
  require(pieces == split(stream, max_piece, stream.size() + 1));
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    joined += piece;
    require(!piece.empty() && piece.size() <= max_piece);
    const auto feed = piece.find('\n');
    const bool last = i + 1 == pieces.size();
    // A line ends at its line feed; a piece without one is full, or the end of the stream.
    require(feed == std::string::npos ? (piece.size() == max_piece || last) : feed == piece.size() - 1);

    for (const auto kind : {ChildEvent::Kind::stdout_bytes, ChildEvent::Kind::stderr_bytes}) {
      const std::string line = tolvek::core_output_line({kind, piece, {}});
      require(line.starts_with("core: "));
      require(line.find('\n') == std::string::npos);
      require(tolvek::utf8_lossy(line) == line);
    }
  }
  require(joined == stream);
  // The default splitter passes short lines on unchanged.
  if (stream.size() < OutputLineSplitter::kMaxPiece) {
    OutputLineSplitter splitter;
    std::vector<std::string> lines;
    splitter.feed(stream, lines);
    for (const auto& line : lines) require(line.back() == '\n');
  }
  return 0;
}
