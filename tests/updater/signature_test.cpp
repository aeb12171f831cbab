// Installer signatures made by the minisign command: every verdict of ours
// is checked against minisign's own.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "support/appdata/temp_appdata.hpp"
#include "support/tools.hpp"
#include "updater/signature/minisign.hpp"
#include "updater/transfer/https_get.hpp"

namespace tolvek {
namespace {

using test::MinisignKey;

std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Replaces line `index` (0-based) of a signature text.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < signature.size()) {
    const auto end = signature.find('\n', start);
    lines.push_back(signature.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& each : lines) out += each + "\n";
  return out;
}

std::string line_of(const std::string& signature, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = signature.find('\n', start) + 1;
  return signature.substr(start, signature.find('\n', start) - start);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    test::write_bytes(path, bytes);
    return path;
  }
  Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

  test::TempDir dir_{"tolvek-minisign"};
  MinisignKey ours_{dir_, "ours"};
  MinisignKey theirs_{dir_, "theirs"};
};

TEST_F(MinisignTest, VerdictsAgreeWithMinisign) {
  const std::string installer = "MZ\x90\x00 the installer " + std::string(3000, 'x');
  const auto signed_file = file("setup.exe", installer);
  const auto tampered_file = file("tampered.exe", installer + "!");
  const auto empty_file = file("empty.exe", "");
  const auto prehashed = ours_.sign(signed_file);
  const auto legacy = ours_.sign(signed_file, true);
  const auto empty_signature = ours_.sign(empty_file);
  const auto by_theirs = theirs_.sign(signed_file);
  // The trusted comment is covered by the global signature.
  const auto edited_comment = with_line(prehashed, 2, "trusted comment: timestamp:0\tfile:other");
  // A legacy signature relabelled as prehashed, and the other way round.
  const auto relabelled = [&](const std::string& signature, char from, char to) {
    std::vector<unsigned char> raw(74);
    std::size_t length = 0;
    const auto body = line_of(signature, 1);
    sodium_base642bin(raw.data(), raw.size(), body.data(), body.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    EXPECT_EQ(raw[1], from);
    raw[1] = static_cast<unsigned char>(to);
    return with_line(signature, 1, base64(std::string(raw.begin(), raw.end())));
  };

  const struct {
    const char* name;
    std::filesystem::path file;
    std::string signature;
    std::string error;
  } cases[] = {
      {"prehashed", signed_file, prehashed, ""},
      {"legacy", signed_file, legacy, ""},
      // Only the trusted comment is covered.
      {"edited untrusted comment", signed_file, with_line(prehashed, 0, "untrusted comment: anything"), ""},
      {"empty file", empty_file, empty_signature, ""},
      {"another key", signed_file, by_theirs, std::string(kDifferentKeyText)},
      {"tampered file", tampered_file, prehashed, std::string(kVerificationFailedText)},
      {"tampered file, legacy", tampered_file, legacy, std::string(kVerificationFailedText)},
      {"edited trusted comment", signed_file, edited_comment, std::string(kVerificationFailedText)},
      {"global signature of another signature", signed_file, with_line(prehashed, 3, line_of(legacy, 3)),
       std::string(kVerificationFailedText)},
      {"legacy relabelled prehashed", signed_file, relabelled(legacy, 'd', 'D'),
       std::string(kVerificationFailedText)},
      {"prehashed relabelled legacy", signed_file, relabelled(prehashed, 'D', 'd'),
       std::string(kVerificationFailedText)},
  };
  for (const auto& c : cases) {
    std::ifstream in(c.file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto verdict = verify_minisign(ours_.public_line(), c.signature, bytes_of(data));
    EXPECT_EQ(verdict.ok(), c.error.empty()) << c.name;
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.error(), c.error) << c.name;
    }
    EXPECT_EQ(ours_.minisign_accepts(c.file, c.signature), verdict.ok()) << c.name << ": minisign disagrees";
  }
}

TEST_F(MinisignTest, TakesKeysAndSignaturesInTextOrBase64) {
  const auto signed_file = file("setup.msi", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package");
  const auto signature = ours_.sign(signed_file);
  std::ifstream in(ours_.public_file);
  const std::string public_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto data = bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package");
  for (const auto& key : {ours_.public_line(), public_text, base64(public_text)}) {
    for (const auto& sig : {signature, base64(signature)}) {
      const auto verdict = verify_minisign(key, sig, data);
      EXPECT_TRUE(verdict.ok()) << key << " / " << sig << ": " << verdict.error();
    }
  }
}

TEST_F(MinisignTest, RefusesWhatIsNoSignatureOrKey) {
  const auto signed_file = file("setup.exe", "MZ");
  const auto signature = ours_.sign(signed_file);
  const auto data = bytes_of("MZ");
  for (const std::string& bad :
       {std::string(""), std::string("not a signature"), with_line(signature, 1, "AAAA"),
        with_line(signature, 2, "comment: x"), with_line(signature, 3, "%%%")}) {
    const auto verdict = verify_minisign(ours_.public_line(), bad, data);
    ASSERT_FALSE(verdict.ok()) << bad;
    EXPECT_EQ(verdict.error(), "invalid signature: not a minisign signature") << bad;
  }
  for (const std::string& bad :
       {std::string(""), std::string("REPLACE_WITH_TOLVEK_UPDATER_PUBKEY"), ours_.public_line().substr(4)}) {
    const auto verdict = verify_minisign(bad, signature, data);
    ASSERT_FALSE(verdict.ok()) << bad;
    EXPECT_EQ(verdict.error(), "invalid updater public key") << bad;
  }
}

}  // namespace
}  // namespace tolvek
