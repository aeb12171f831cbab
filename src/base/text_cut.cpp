/*
 * Cuts UTF-8 text to a count of characters by counting every byte that is not a continuation byte.
 */
#include "base/text_cut.hpp"

namespace tolvek {

namespace {

bool continues_character(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

}  // namespace

std::string_view cut_to_chars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!continues_character(static_cast<unsigned char>(text[i]))) {
      if (chars == max_chars) {
        // Cuts before the lead byte that would start character max_chars plus one, so "héllo" cut
        // to 2 gives "hé".
        return text.substr(0, i);
      }
      ++chars;
    }
  }
  return text;
}

}  // namespace tolvek
