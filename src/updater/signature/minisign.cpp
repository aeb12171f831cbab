/*
 * Reads minisign public keys and signatures, in text form or as base64 of that text, and checks a
 * download against them with libsodium's Ed25519. A signature passes only when the key ids match
 * and both the file signature and the global signature over the trusted comment verify. The string
 * overload reads the key, then the signature, then verifies, and returns the first failure.
 */
#include "updater/signature/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvek {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool init_sodium() {
  // As a function-local static, sodium_init runs once and thread-safely, and every later call sees
  // its kept outcome.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Decoded base64 is never longer than its text, so the text's size bounds the output; because
  // `end` must reach the end of the text, trailing junk fails.
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // This handles CRLF text; a trailing newline ends the loop without an empty last line, so
    // "a\nb\n" gives two lines.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The text itself when it reads as minisign's text form, or the text that
// its base64 stands for.
std::optional<std::string> text_form(std::string_view text) {
  text = trim(text);
  // Text form is recognized by its first line only; otherwise the whole trimmed text is tried as
  // base64 of that form.
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  auto decoded = base64_bytes(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!trim(inner).starts_with(kUntrustedPrefix)) return std::nullopt;
  return inner;
}

Result<MinisignPublicKey> key_from_line(std::string_view line) {
  const auto bytes = base64_bytes(trim(line));
  // A key blob is 42 bytes: two algorithm bytes, an 8-byte key id at offset 2, and the 32-byte key
  // at offset 10.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return Failure{"invalid updater public key"};
  }
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view text) {
  // A bare base64 key line is tried first; otherwise the text must be a two-line key file whose
  // second line holds the key.
  if (auto bare = key_from_line(text)) return bare;
  const auto full = text_form(text);
  if (!full) return Failure{"invalid updater public key"};
  const auto lines = split_lines(trim(*full));
  if (lines.size() != 2) return Failure{"invalid updater public key"};
  return key_from_line(lines[1]);
}

Result<MinisignSignature> read_minisign_signature(std::string_view text) {
  const Failure invalid{"invalid signature: not a minisign signature"};
  const auto full = text_form(text);
  if (!full) return invalid;
  const auto lines = split_lines(trim(*full));
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature; text_form has already checked the first line's prefix.
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) return invalid;

  MinisignSignature signature;
  const auto body = base64_bytes(trim(lines[1]));
  // The body is 74 bytes: two algorithm bytes, the 8-byte key id at offset 2, and the 64-byte
  // signature at offset 10.
  if (!body || body->size() != 74 || (*body)[0] != 'E') return invalid;
  // "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
  if ((*body)[1] == 'D') {
    signature.prehashed = true;
  } else if ((*body)[1] != 'd') {
    return Failure{"invalid signature: unsupported signature algorithm"};
  }
  std::copy_n(body->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(body->begin() + 10, 64, signature.signature.begin());
  // The prefix is left off because the global signature covers the file signature followed by this
  // bare comment text.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_bytes(trim(lines[3]));
  if (!global || global->size() != 64) return invalid;
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

Result<Unit> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  if (!init_sodium()) return Failure{"the signature check could not start"};
  // Checked before any cryptography, so a signature made with another key gets its own text rather
  // than a failed verification.
  if (key.key_id != signature.key_id) return Failure{std::string(kDifferentKeyText)};
  const Failure failed{std::string(kVerificationFailedText)};

  if (signature.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // In the prehashed form, what was signed is the unkeyed 64-byte BLAKE2b hash of the data.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) !=
        0) {
      return failed;
    }
  } else if (crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                         key.key.data()) != 0) {
    return failed;
  }
  // The trusted comment is bound to the file's signature by a second one.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return failed;
  }
  return Unit{};
}

Result<Unit> verify_minisign(std::string_view public_key, std::string_view signature,
                             std::span<const std::uint8_t> data) {
  auto key = read_minisign_public_key(public_key);
  // Errors are passed on as text, and a bad key is reported before the signature is read.
  if (!key) return Failure{key.error()};
  auto parsed = read_minisign_signature(signature);
  if (!parsed) return Failure{parsed.error()};
  return verify_minisign(key.value(), parsed.value(), data);
}

}  // namespace tolvek
