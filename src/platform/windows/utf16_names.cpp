/*
 * Converts UTF-16 text to UTF-8 unit by unit, joining valid surrogate pairs, replacing lone
 * surrogates, and trimming fixed-size fields at their first zero.
 */
#include "platform/windows/utf16_names.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace tolvek {

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string utf16_lossy(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == 2, "the system's wide characters are UTF-16 units");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i]));
    if (is_high_surrogate(unit) && i + 1 < text.size()) {
      const auto next = static_cast<std::uint32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (is_low_surrogate(next)) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is consumed
        // too.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high unit at the end or before a non-low unit, or a lone low unit, gives U+FFFD; the next
    // unit is read afresh.
    append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? kReplacement : unit);
  }
  return out;
}

std::string utf16_field_lossy(std::wstring_view field) {
  return utf16_lossy(field.substr(0, field.find(L'\0')));
}

}  // namespace tolvek
