// UTF-8 as the shell reads and writes it: one check for the JSON reader, the
// JSON writer and lossy text, so all three agree on what is well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvek {

// The sequence at the start of some bytes.
struct Utf8Sequence {
  // Well formed: no overlong forms, no surrogates, nothing above U+10FFFF.
  bool valid = false;
  // Valid: the sequence's length. Invalid: how many bytes form its longest
  // well-formed beginning (0 when the first byte can start no sequence).
  std::size_t length = 0;
  // Invalid because the bytes ended inside the sequence.
  bool truncated = false;
};

// Looks at the sequence that starts `bytes`, which must not be empty.
Utf8Sequence utf8_sequence(std::string_view bytes);

// Appends the code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace tolvek
