#include "platform/output_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvek {
namespace {

using Lines = std::vector<std::string>;

TEST(OutputLines, JoinsLinesAcrossReadsAndKeepsTheirLineFeeds) {
  OutputLineSplitter splitter;
  Lines lines;
  splitter.feed("one\r", lines);
  EXPECT_TRUE(lines.empty());
  splitter.feed("\n\ntw", lines);
  splitter.feed("o", lines);
  EXPECT_EQ(lines, (Lines{"one\r\n", "\n"}));
  EXPECT_EQ(splitter.finish(), "two");
  EXPECT_EQ(splitter.finish(), "");
}

TEST(OutputLines, CutsALongLineIntoPiecesOfTheLimit) {
  OutputLineSplitter splitter(4);
  Lines lines;
  splitter.feed("abcdefghij\nxyz", lines);
  splitter.feed("w\n", lines);
  // A piece that ends at the limit is passed on before the line feed that follows.
  EXPECT_EQ(lines, (Lines{"abcd", "efgh", "ij\n", "xyzw", "\n"}));
  EXPECT_EQ(splitter.finish(), "");
}

}  // namespace
}  // namespace tolvek
