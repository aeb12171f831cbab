// The updater's signature check: the first byte chooses what the rest is.
//   0  a public key text; what it reads, written back in each of its forms,
//      reads the same
//   1  a signature text; likewise
//   2  a key, a signature and data as raw bytes, verified as they are
//   3  a key seed, a comment and data: signed here, the written key and
//      signature verify the data, and fail once the data, the comment or
//      the key id is changed (one of them, chosen by the input)
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/signature/minisign.hpp"

namespace {

using tolvek::MinisignPublicKey;
using tolvek::MinisignSignature;

void require(bool condition) {
  if (!condition) std::abort();
}

template <class Bytes>
std::string base64(const Bytes& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

template <std::size_t N>
void append(std::string& out, const std::array<std::uint8_t, N>& bytes) {
  out.append(bytes.begin(), bytes.end());
}

std::string key_line(const MinisignPublicKey& key) {
  std::string raw = "Ed";
  append(raw, key.key_id);
  append(raw, key.key);
  return base64(raw);
}

// The ".minisig" text. Lines end in CR LF, so that a trusted comment that
// itself ends in CR keeps it when read back.
std::string signature_text(const MinisignSignature& signature) {
  std::string raw = signature.prehashed ? "ED" : "Ed";
  append(raw, signature.key_id);
  append(raw, signature.signature);
  return "untrusted comment: signature\r\n" + base64(raw) +
         "\r\ntrusted comment: " + signature.trusted_comment + "\r\n" + base64(signature.global_signature) +
         "\r\n";
}

bool same(const MinisignPublicKey& a, const MinisignPublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

bool same(const MinisignSignature& a, const MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

void public_key(std::string_view text) {
  const auto key = tolvek::read_minisign_public_key(text);
  if (!key) return;
  const std::string line = key_line(key.value());
  const std::string file = "untrusted comment: minisign public key\n" + line + "\n";
  for (const std::string& form : {line, file, base64(file)}) {
    const auto again = tolvek::read_minisign_public_key(form);
    require(again.ok() && same(again.value(), key.value()));
  }
}

void signature(std::string_view text) {
  const auto read = tolvek::read_minisign_signature(text);
  if (!read) return;
  // The comment is the rest of its line.
  require(read.value().trusted_comment.find('\n') == std::string::npos);
  const std::string written = signature_text(read.value());
  for (const std::string& form : {written, base64(written)}) {
    const auto again = tolvek::read_minisign_signature(form);
    require(again.ok() && same(again.value(), read.value()));
  }
}

// Takes the next `out.size()` bytes, zeros past the end.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
  template <std::size_t N>
  std::array<std::uint8_t, N> take() {
    std::array<std::uint8_t, N> out{};
    const std::size_t count = std::min(N, data_.size());
    std::copy_n(data_.begin(), count, out.begin());
    data_ = data_.subspan(count);
    return out;
  }
  std::uint8_t byte() { return take<1>()[0]; }
  std::string text(std::size_t most) {
    const std::size_t count = std::min(most, data_.size());
    std::string out(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(count));
    data_ = data_.subspan(count);
    return out;
  }
  std::span<const std::uint8_t> rest() const { return data_; }

 private:
  std::span<const std::uint8_t> data_;
};

void raw_verify(Bytes in) {
  MinisignPublicKey key;
  key.key_id = in.take<8>();
  key.key = in.take<32>();
  const std::uint8_t flags = in.byte();
  MinisignSignature signature;
  signature.prehashed = (flags & 1) != 0;
  // Mostly the key's own id, so that the check goes past it.
  signature.key_id = (flags & 2) != 0 ? in.take<8>() : key.key_id;
  signature.signature = in.take<64>();
  signature.global_signature = in.take<64>();
  signature.trusted_comment = in.text(in.byte());
  const auto verdict = tolvek::verify_minisign(key, signature, in.rest());
  if (signature.key_id != key.key_id) require(!verdict.ok() && verdict.error() == tolvek::kDifferentKeyText);
}

void signed_here(Bytes in) {
  const auto seed = in.take<crypto_sign_SEEDBYTES>();
  MinisignPublicKey key;
  key.key_id = in.take<8>();
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
  crypto_sign_seed_keypair(key.key.data(), secret.data(), seed.data());
  MinisignSignature signature;
  const std::uint8_t flags = in.byte();
  signature.prehashed = (flags & 1) != 0;
  const int change = flags >> 1;
  signature.key_id = key.key_id;
  signature.trusted_comment = in.text(in.byte());
  std::erase(signature.trusted_comment, '\n');
  const std::vector<std::uint8_t> data(in.rest().begin(), in.rest().end());

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  if (signature.prehashed) {
    crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(), secret.data());
  } else {
    crypto_sign_detached(signature.signature.data(), nullptr, data.data(), data.size(), secret.data());
  }
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  crypto_sign_detached(signature.global_signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(), secret.data());

  const std::string key_text = key_line(key);
  const std::string signature_written = signature_text(signature);
  const auto verdict = tolvek::verify_minisign(key_text, signature_written, data);
  require(verdict.ok());

  // One change per input keeps the runs quick: signing and verifying are
  // most of their time.
  const auto refused = [&](std::string_view key_form, std::string_view signature_form,
                           std::span<const std::uint8_t> bytes, std::string_view error) {
    const auto changed = tolvek::verify_minisign(key_form, signature_form, bytes);
    require(!changed.ok() && changed.error() == error);
  };
  switch (change % 4) {
    case 0: {
      std::vector<std::uint8_t> longer = data;
      longer.push_back(0);
      refused(key_text, signature_written, longer, tolvek::kVerificationFailedText);
      break;
    }
    case 1: {
      if (data.empty()) break;
      std::vector<std::uint8_t> flipped = data;
      flipped[flipped.size() / 2] ^= 0x80;
      refused(key_text, signature_written, flipped, tolvek::kVerificationFailedText);
      break;
    }
    case 2: {
      MinisignSignature edited = signature;
      edited.trusted_comment += "x";
      refused(key_text, signature_text(edited), data, tolvek::kVerificationFailedText);
      break;
    }
    default: {
      MinisignPublicKey other = key;
      other.key_id[0] ^= 1;
      refused(key_line(other), signature_written, data, tolvek::kDifferentKeyText);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  require(sodium_init() >= 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0:
      public_key(text);
      break;
    case 1:
      signature(text);
      break;
    case 2:
      raw_verify(Bytes(rest));
      break;
    default:
      signed_here(Bytes(rest));
      break;
  }
  return 0;
}
