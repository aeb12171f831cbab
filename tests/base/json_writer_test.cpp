/*
 * Tests write_json on nlohmann::json values. Output is compact, and object members are sorted by
 * their bytes. Reals take their shortest round-trip form, whole ones still show ".0", and
 * non-finite ones become null. rounded_real rounds half away from zero to a given number of
 * decimals. In strings, special characters are escaped and broken UTF-8 is replaced by U+FFFD.
 */
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolvek {
namespace {

using nlohmann::json;

TEST(JsonWriter, WritesCompactWithMembersInByteOrder) {
  json body;
  body["y"] = -3;
  body["x"] = 2;
  body["name"] = "A";
  body["Z"] = true;
  body["\xC3\xA9"] = nullptr;  // bytes above ASCII sort last
  body["height"] = 200u;
  // Byte order puts the uppercase "Z" before the lowercase names and the two-byte é last.
  EXPECT_EQ(write_json(body), R"({"Z":true,"height":200,"name":"A","x":2,"y":-3,"é":null})");
  EXPECT_EQ(write_json(json::object()), "{}");
  EXPECT_EQ(write_json(json{{"monitors", json::array()}}), R"({"monitors":[]})");
  EXPECT_EQ(write_json(json{{"press", {{"name", "w"}, {"button", 3}, {"device", "g"}}}}),
            R"({"press":{"button":3,"device":"g","name":"w"}})");
}

TEST(JsonWriter, WritesRealsShortestAndKeepsWholeOnesReal) {
  struct Case {
    double value;
    const char* text;
  };
  // Exponent notation appears from 1e21 upward and below 1e-6, e.g. 1e-7 as "1e-07". In between,
  // even for 1e20, the digits are written out and whole numbers get ".0".
  const Case cases[] = {
      {1.0, "1.0"},
      {1.25, "1.25"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {16.666666666666668, "16.666666666666668"},
      {0.09999999999999998, "0.09999999999999998"},
      {1e300, "1e+300"},
      {0.0001, "0.0001"},
      {-0.000001, "-0.000001"},
      {1e-7, "1e-07"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(json(c.value)), c.text) << c.text;
  // Inside an object the double 1.0 keeps its ".0", while the integer 0 stays "0".
  EXPECT_EQ(write_json(json{{"scale", 1.0}, {"x", 0}}), R"({"scale":1.0,"x":0})");
  EXPECT_EQ(write_json(json(18446744073709551615u)), "18446744073709551615");
  EXPECT_EQ(write_json(json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
}

TEST(JsonWriter, RoundsRealsHalfAwayFromZeroToTheirDecimals) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // 0.125 to 2 decimals is a half case and goes up to 0.13. -0.00001 rounds to -0.0 and keeps its
  // sign. 1e308 to 4 decimals comes out as null, like the non-finite values.
  const Case cases[] = {
      {0.123456, 4, "0.1235"},
      {1.0, 3, "1.0"},
      {998.6, 0, "999.0"},
      {12.5, 0, "13.0"},
      {-12.5, 0, "-13.0"},
      {0.075, 4, "0.075"},
      {0.125, 2, "0.13"},
      {-0.00001, 4, "-0.0"},
      {0.0001, 4, "0.0001"},
      {1e308, 4, "null"},
      {std::numeric_limits<double>::quiet_NaN(), 1, "null"},
      {-std::numeric_limits<double>::infinity(), 1, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_json(rounded_real(c.value, c.decimals)), c.text) << c.value << " to " << c.decimals;
  }
}

TEST(JsonWriter, EscapesTextsAndRepairsBrokenUtf8) {
  EXPECT_EQ(write_json(json("a\"b\\c\n\t\x01/")), R"("a\"b\\c\n\t\u0001/")");
  EXPECT_EQ(write_json(json("\xE2\x80\xA6 \xF0\x9F\x8F\x81")), "\"\xE2\x80\xA6 \xF0\x9F\x8F\x81\"");
  // A lone byte, a cut sequence and an encoded surrogate each become U+FFFD.
  EXPECT_EQ(write_json(json(std::string("a\xFF"
                                        "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
  // Each byte of the cut two-byte sequence becomes its own U+FFFD, and the three bytes of the
  // encoded surrogate become three.
  EXPECT_EQ(write_json(json(std::string("\xE2\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_EQ(write_json(json(std::string("\xED\xA0\x80"))), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace tolvek
