// Checks an installer against its minisign signature: Ed25519 over the file
// (or over its BLAKE2b-512 hash for prehashed signatures), the signer's key
// id, and the global signature that covers the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tolvek {

inline constexpr std::string_view kDifferentKeyText =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailedText = "The signature verification failed";

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key as the ".pub" file holds it, as its base64 line alone, or as
// that file's text in base64.
Result<MinisignPublicKey> read_minisign_public_key(std::string_view text);

// A signature as the ".minisig" file holds it, or that text in base64.
Result<MinisignSignature> read_minisign_signature(std::string_view text);

// Unit when the signature is the key's over `data` and over its trusted comment.
Result<Unit> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

// Reads both texts and verifies.
Result<Unit> verify_minisign(std::string_view public_key, std::string_view signature,
                             std::span<const std::uint8_t> data);

}  // namespace tolvek
