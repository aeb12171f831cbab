/*
 * Checks one UTF-8 sequence at a time for the shell's readers and writers, and encodes code points
 * as UTF-8 bytes.
 */
#include "base/utf8.hpp"

namespace tolvek {

Utf8Sequence utf8_sequence(std::string_view bytes) {
  // The first byte is read without a bounds check, so the bytes must not be empty.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {.valid = true, .length = 1};
  std::size_t length = 0;
  // The second byte's range is narrower after some leads.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes 0x80..0xBF, the overlong leads C0 and C1, and leads from F5 up start no
    // sequence: invalid, with length 0.
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Bytes that end early count as truncated; E2 82 alone gives length 2.
    if (i >= bytes.size()) return {.valid = false, .length = i, .truncated = true};
    const bool ok = i == 1 ? byte(i) >= low && byte(i) <= high : byte(i) >= 0x80 && byte(i) <= 0xBF;
    // The length counts only the accepted bytes: E0 80 fails at the second byte and gives length
    // 1, and ED A0 is rejected as a surrogate.
    if (!ok) return {.valid = false, .length = i};
  }
  return {.valid = true, .length = length};
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace tolvek
