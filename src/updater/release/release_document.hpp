// The update server's release document: the newest release of the shell for
// the platform asked for.
//
//   {"version": "0.2.0",
//    "url": "https://downloads.example/tolvek-0.2.0-setup.exe",
//    "signature": "untrusted comment: ...\n...\ntrusted comment: ...\n...\n"}
//
// "signature" is the installer's minisign signature file, as text or in
// base64. Other members are ignored. A server with nothing to offer answers
// 204 No Content, or a document whose version is not newer than the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.hpp"
#include "base/result.hpp"

namespace tolvek {

inline constexpr std::string_view kBadReleaseText = "Could not fetch a valid release JSON from the remote";

struct Release {
  std::string version;
  // Where the installer is downloaded from.
  std::string url;
  std::string signature;

  friend bool operator==(const Release&, const Release&) = default;
};

template <>
struct JsonRecord<Release> {
  static constexpr std::string_view name = "Release";
  static constexpr auto fields = std::tuple{
      json_field("version", &Release::version),
      json_field("url", &Release::url),
      json_field("signature", &Release::signature),
  };
};

// A dotted version of 1 to 4 whole numbers, as "0.2.0"; an optional "v"
// before it is allowed.
struct Version {
  std::vector<std::uint64_t> parts;
  // Missing trailing parts count as 0, so "1.2" equals "1.2.0".
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

std::optional<Version> parse_version(std::string_view text);

// The release on offer when it is newer than `current`, nothing when it is
// not; a document that is not a valid release gives the release-JSON text.
Result<std::optional<Release>> newer_release(std::span<const std::uint8_t> document, const Version& current);

}  // namespace tolvek
