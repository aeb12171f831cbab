/*
 * Checks that cut_to_chars keeps at most the given count of characters, each multi-byte sequence
 * counting as one and never being split.
 */
#include "base/text_cut.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvek {
namespace {

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

TEST(TextCut, CountsCharactersNotBytes) {
  const std::string ascii = repeat("a", 130);
  EXPECT_EQ(cut_to_chars(ascii, 120), repeat("a", 120));
  // Two-, three- and four-byte characters are kept whole.
  for (const std::string piece : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8F\x81"}) {
    EXPECT_EQ(cut_to_chars(repeat(piece, 130), 120), repeat(piece, 120)) << piece;
  }
  // A limit of 1 keeps "x" and drops the whole three-byte character that follows.
  EXPECT_EQ(cut_to_chars("x\xE2\x82\xAC", 1), "x");
  EXPECT_EQ(cut_to_chars(repeat("\xE2\x82\xAC", 120), 120), repeat("\xE2\x82\xAC", 120));
  EXPECT_EQ(cut_to_chars("", 120), "");
  EXPECT_EQ(cut_to_chars("abc", 0), "");
}

}  // namespace
}  // namespace tolvek
