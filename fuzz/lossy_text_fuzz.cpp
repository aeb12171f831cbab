// A child's raw output bytes as text: the lossy decoding gives valid UTF-8
// that passes through unchanged a second time and survives the JSON writer
// and reader, and trimming never cuts a character in two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_cursor.hpp"
#include "base/json_writer.hpp"
#include "base/lossy_text.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = tolvek::utf8_lossy(bytes);
  require(tolvek::utf8_lossy(text) == text);
  if (is_ascii(bytes)) require(text == bytes);
  require(text.size() <= 3 * bytes.size());

  std::string literal;
  tolvek::append_json_string(literal, text);
  tolvek::JsonCursor cursor(literal);
  require(cursor.read_string() == text);
  cursor.finish();

  const std::string_view trimmed = tolvek::trim_trailing_white_space(text);
  require(text.starts_with(trimmed));
  require(tolvek::utf8_lossy(trimmed) == trimmed);
  require(tolvek::trim_trailing_white_space(trimmed) == trimmed);
  // The raw bytes are never trimmed in the shell; doing so must still stay inside them.
  require(bytes.starts_with(tolvek::trim_trailing_white_space(bytes)));
  return 0;
}
