/*
 * Turns raw bytes into valid UTF-8 text, with utf8_sequence deciding each step, and trims trailing
 * white space by decoding the last character backwards.
 */
#include "base/lossy_text.hpp"

#include <cstddef>
#include <cstdint>

#include "base/utf8.hpp"

namespace tolvek {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_white_space(std::uint32_t code_point) {
  // Exactly the code points Unicode lists as white space, including the no-break and ideographic
  // spaces.
  return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 ||
         code_point == 0xA0 || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) ||
         code_point == 0x2028 || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F ||
         code_point == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // One replacement covers the longest well-formed beginning of a malformed sequence.
    const Utf8Sequence sequence = utf8_sequence(bytes.substr(at));
    if (sequence.valid) {
      text.append(bytes.substr(at, sequence.length));
      at += sequence.length;
    } else {
      text.append(kReplacement);
      // A length of 0 means the first byte starts no sequence, so one byte is skipped. Otherwise
      // the well-formed beginning is consumed, so E2 82 41 gives one replacement and then A.
      at += sequence.length == 0 ? 1 : sequence.length;
    }
  }
  return text;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    std::uint32_t code_point = lead;
    if (lead >= 0xF0) {
      code_point = lead & 0x07;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0F;
    } else if (lead >= 0xC0) {
      code_point = lead & 0x1F;
    }
    for (std::size_t i = start + 1; i < text.size(); ++i) {
      // For C2 A0, the lead gives 0x02 and the next byte adds 0x20, giving U+00A0, a no-break
      // space that is then removed.
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (!is_white_space(code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace tolvek
