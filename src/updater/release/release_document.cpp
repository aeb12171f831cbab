/*
 * Parses dotted versions, compares them part by part, and decides from a release document whether
 * the release it offers is newer than the running version.
 */
#include "updater/release/release_document.hpp"

#include <charconv>

namespace tolvek {

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  const auto count = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < count; ++i) {
    // The shorter version is padded with zeros: comparing 1.2 with 1.2.1 compares 0 with 1 at
    // index 2, so 1.2 is older.
    const auto left = i < a.parts.size() ? a.parts[i] : 0;
    const auto right = i < b.parts.size() ? b.parts[i] : 0;
    if (left != right) return left <=> right;
  }
  return std::strong_ordering::equal;
}

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Refuses an empty part ("1..2" or a trailing dot), a sign, letters, and any number too big
    // for 64 bits.
    if (part.empty() || error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    version.parts.push_back(value);
    // A fifth part ends the parse, so "1.2.3.4.5" gives nothing.
    if (version.parts.size() > 4) return std::nullopt;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

Result<std::optional<Release>> newer_release(std::span<const std::uint8_t> document, const Version& current) {
  const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
  auto release = read_json<Release>(text);
  if (!release) return Failure{std::string(kBadReleaseText)};
  const auto offered = parse_version(release.value().version);
  if (!offered) return Failure{std::string(kBadReleaseText)};
  // An equal or older version is no update: an empty optional, not an error.
  if (*offered <= current) return std::optional<Release>{};
  return std::optional<Release>{std::move(release.value())};
}

}  // namespace tolvek
