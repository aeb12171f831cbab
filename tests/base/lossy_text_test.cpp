#include "base/lossy_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvek {
namespace {

struct LossyCase {
  std::string bytes;
  std::string text;
};

TEST(LossyText, ReplacesEachInvalidSequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x8F\x81 flag", "\xF0\x9F\x8F\x81 flag"},
      {"a\xFFz", "a" + r + "z"},
      {"a\xC3", "a" + r},                   // cut short at the end
      {"\xE2\x82z", r + "z"},               // a valid prefix counts once
      {"\xED\xA0\x80", r + r + r},          // surrogates are not text
      {"\xC0\xAF", r + r},                  // overlong forms neither
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(LossyText, TrimsTrailingWhiteSpaceOnly) {
  EXPECT_EQ(trim_trailing_white_space("  word\r\n"), "  word");
  EXPECT_EQ(trim_trailing_white_space("\n"), "");
  EXPECT_EQ(trim_trailing_white_space("a \t\xC2\xA0\xE3\x80\x80"), "a");
  EXPECT_EQ(trim_trailing_white_space("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(trim_trailing_white_space("x\xE2\x80\x8B"),
            "x\xE2\x80\x8B");  // zero-width space is not white space
}

}  // namespace
}  // namespace tolvek
