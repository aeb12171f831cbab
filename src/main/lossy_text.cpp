/*
 * Turns arbitrary bytes into well-formed UTF-8, and trims trailing white space from UTF-8 text.
 * utf8_lossy walks the input and asks valid_sequence, at each position, whether a complete,
 * well-formed sequence starts there. A valid sequence is copied unchanged; otherwise one
 * replacement sequence stands for the bytes that valid_sequence reports as bad.
 * trim_trailing_white_space works from the end: it decodes the last code point and drops it for as
 * long as it is white space.
 */
#include "main/lossy_text.hpp"

#include <cstddef>
#include <cstdint>

namespace tolvek {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Length of the valid sequence starting at `at`, or 0 when the bytes there
// are invalid; `bad` then tells how many bytes one replacement covers.
std::size_t valid_sequence(std::string_view bytes, std::size_t at, std::size_t& bad) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  // For four leads the second byte's range narrows, which refuses overlong forms, surrogates and
  // code points above U+10FFFF: E0 needs A0..BF, ED needs 80..9F, F0 needs 90..BF and F4 needs
  // 80..8F.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead < 0x80) return 1;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut short by the end of the input: for E2 82 at the end, bad is 2, so one
    // replacement covers both bytes.
    if (at + i >= bytes.size()) {
      bad = i;
      return 0;
    }
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    const bool ok = i == 1 ? in(next, second_low, second_high) : in(next, 0x80, 0xBF);
    // The failing byte is not consumed: for E2 41, bad is 1, so the replacement covers only E2 and
    // the next step copies 41.
    if (!ok) {
      bad = i;
      return 0;
    }
  }
  return length;
}

// These are exactly the code points of the Unicode White_Space property.
bool is_white_space(std::uint32_t code_point) {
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
  // The position always advances, because bad is at least 1 whenever length is 0.
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = valid_sequence(bytes, at, bad);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(kReplacement);
      at += bad;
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
    // Example: a trailing C2 A0 gives 0x02 from the lead, then (0x02 << 6) | 0x20 = 0xA0, which is
    // white space, so both bytes are removed.
    for (std::size_t i = start + 1; i < text.size(); ++i) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (!is_white_space(code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace tolvek
