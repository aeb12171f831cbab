/*
 * Strips Unicode white space from both ends of UTF-8 text, builds the updater's plugin settings as
 * JSON, and decides whether a plugins object carries a real updater key. first_char decodes one
 * character from the front of a view, and last_char finds the character that ends it.
 * strip_unicode_white_space calls them in a loop until a character is not white space or is not
 * valid. updater_key_present uses that stripping to treat a key of only white space as absent.
 */
#include "updater/updater_config.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tolvek {
namespace {

// The code points with the Unicode White_Space property.
constexpr std::array<std::uint32_t, 25> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(std::uint32_t code_point) {
  for (auto space : kWhiteSpace) {
    if (space == code_point) return true;
  }
  return false;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point and length of the character at the start, when it is valid UTF-8.
std::optional<std::pair<std::uint32_t, std::size_t>> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte's high bits give the length: 0xE2 >> 4 is 0xE, so 3 bytes; a continuation byte
  // (0x80 to 0xBF) or 0xF8 and above gives 0, which is refused.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  // The mask keeps the lead's payload bits. For E2 80 A8 the mask is 0x7F >> 3 = 0x0F, giving 0x2;
  // then (0x2 << 6) | 0x00 = 0x80, and (0x80 << 6) | 0x28 = 0x2028, which is in the table.
  std::uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return std::nullopt;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return std::pair{code_point, length};
}

// The character that ends the text: back up over continuation bytes to its lead.
std::optional<std::pair<std::uint32_t, std::size_t>> last_char(std::string_view text) {
  std::size_t start = text.size();
  // Looks at no more than four bytes from the end, and stops at the first byte that is not a
  // continuation.
  while (start > 0 && text.size() - start < 4) {
    --start;
    if (!is_continuation(static_cast<unsigned char>(text[start]))) break;
  }
  auto found = first_char(text.substr(start));
  // The decoded character must end exactly at the text's end. Stray continuation bytes after a
  // complete character make this fail, and stripping from the end stops there.
  if (!found || found->second != text.size() - start) return std::nullopt;
  return found;
}

}  // namespace

nlohmann::json plugin_settings(const UpdaterBuildConfig& config) {
  return {{"updater",
           {{"pubkey", config.pubkey},
            {"endpoints", nlohmann::json::array({config.endpoint_template})},
            {"windows", {{"installMode", config.install_mode}}}}}};
}

bool updater_key_present(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return false;
  const auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return false;
  const auto pubkey = updater->find("pubkey");
  if (pubkey == updater->end() || !pubkey->is_string()) return false;
  const auto& text = pubkey->get_ref<const std::string&>();
  // A key of only white space counts as no key.
  if (strip_unicode_white_space(text).empty()) return false;
  return text != kUpdaterKeyPlaceholder;
}

std::string_view strip_unicode_white_space(std::string_view text) {
  while (true) {
    auto first = first_char(text);
    // Stripping also stops at bytes that are not valid UTF-8, which are left in place.
    if (!first || !is_white_space(first->first)) break;
    text.remove_prefix(first->second);
  }
  while (true) {
    auto last = last_char(text);
    if (!last || !is_white_space(last->first)) break;
    text.remove_suffix(last->second);
  }
  return text;
}

}  // namespace tolvek
