#include "main/overlays/panel_address.hpp"

namespace tolvek {

namespace {

// URL parsers drop tabs and line breaks anywhere, which could move a
// harmless-looking first character; no control character belongs in a path.
bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

// Only these can follow the authority without extending it.
bool starts_after_authority(std::string_view path) {
  return path.empty() || path.front() == '/' || path.front() == '?' || path.front() == '#';
}

}  // namespace

std::optional<std::string> panel_page_url(std::string_view base, std::string_view path) {
  if (has_control_character(path) || !starts_after_authority(path)) {
    return std::nullopt;
  }
  std::string url(base);
  url += path;
  return url;
}

}  // namespace tolvek
