/*
 * Tests read_json on the Layout record and on plain JSON values: which documents read, which fail,
 * and how each error message starts, always with a line and column. Layout reads either as an
 * object, with named members in any order, defaults for optional ones and skipped unknown members,
 * or as an array of up to 4 values by position. Further tests cover the nesting limit of 128
 * levels, UTF-8 and escape rules in strings, the number grammar and range, how errors quote a
 * string, and how a new record type is declared through JsonRecord.
 */
#include "base/json_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_link/layout.hpp"

namespace tolvek {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds `depth` opening brackets, then `inner`, then as many closing brackets; nested(2, "1") is
// "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// A document that must fail, paired with the text its error must start with.
struct Bad {
  const char* document;
  const char* error;
};

TEST(LayoutReading, ReadsObjectFormWithDefaultsAndSkipsUnknownMembers) {
  const auto layout = read_json<Layout>(R"({"revision": 3, "panels": []})");
  ASSERT_TRUE(layout.ok()) << layout.error();
  // Overlays default to {false, 0} and update to {0}, so both members may be left out of the
  // object form.
  EXPECT_EQ(layout.value(), (Layout{3, {}, {false, 0}, {0}}));

  // Unknown "extra" members are skipped at every level, even when they hold nested arrays and
  // objects. Members come in any order, and the integers sit at the limits of u64 and i32.
  const auto full = read_json<Layout>(R"(
    {"extra": {"any": [1, 2, {"deep": [null, -1.5e3, "x"]}]},
     "update": {"asks": 18446744073709551615, "extra": {"any": [1, 2]}},
     "panels": [{"visible": true, "height": 200, "width": 300, "y": -2147483648, "x": 2147483647,
                 "path": "/overlay/\u00e9", "id": "a", "extra": {"any": [1, 2]}}],
     "overlays": {"toggles": 7, "hidden": true},
     "revision": 18446744073709551615} )");
  ASSERT_TRUE(full.ok()) << full.error();
  const Layout expected{18446744073709551615u,
                        {{"a", "/overlay/\xC3\xA9", 2147483647, -2147483647 - 1, 300, 200, true}},
                        {true, 7},
                        {18446744073709551615u}};
  EXPECT_EQ(full.value(), expected);
}

TEST(LayoutReading, ReadsArrayForm) {
  // In the array form members go by position (revision, panels, overlays, update), trailing ones
  // may be left off, and a panel is an array of its 7 fields.
  const auto layout = read_json<Layout>(R"([4, [["a", "/p", -5, 0, 300, 200, true]]])");
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(layout.value(), (Layout{4, {{"a", "/p", -5, 0, 300, 200, true}}, {}, {}}));

  const auto longer = read_json<Layout>(R"([4, [], [true, 2]])");
  ASSERT_TRUE(longer.ok()) << longer.error();
  EXPECT_EQ(longer.value().overlays, (Overlays{true, 2}));

  // The two forms mix per member: overlays is an object here, while the Layout and its update are
  // arrays.
  const auto mixed = read_json<Layout>(R"([4, [], {"hidden": false, "toggles": 1}, [9]])");
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  EXPECT_EQ(mixed.value().update.asks, 9u);
}

TEST(LayoutReading, RejectsDocumentsThatBreakTheRules) {
  // Any number with a fraction or exponent counts as a float, even a whole one like 1e2, which is
  // quoted as 100.0. An integer past the u64 maximum is also read as a float. Null is refused even
  // for members that may be left out. A missing member is reported at the column of the closing
  // brace, e.g. 14 for {"panels": []}.
  const Bad cases[] = {
      {R"({"panels": []})", "missing field `revision` at line 1 column 14"},
      {R"({"revision": 1})", "missing field `panels` at line 1 column 15"},
      {R"({"revision": 1, "panels": [], "revision": 1})", "duplicate field `revision`"},
      {R"({"revision": 1, "panels": [], "overlays": null})", "invalid type: null, expected struct Overlays"},
      {R"({"revision": 1, "panels": [], "update": null})", "invalid type: null, expected struct Asks"},
      {R"({"revision": null, "panels": []})", "invalid type: null, expected u64"},
      {R"({"revision": 1, "panels": [], "overlays": {"hidden": true}})", "missing field `toggles`"},
      {R"({"revision": 1, "panels": [], "update": {}})", "missing field `asks`"},
      {R"({"revision": 1, "panels": {}})", "invalid type: map, expected a sequence"},
      {R"({"revision": -1, "panels": []})", "invalid value: integer `-1`, expected u64"},
      {R"({"revision": 1.0, "panels": []})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"revision": 1e2, "panels": []})", "invalid type: floating point `100.0`, expected u64"},
      {R"({"revision": 18446744073709551616, "panels": []})", "invalid type: floating point"},
      {R"({"revision": "1", "panels": []})", "invalid type: string \"1\", expected u64"},
      {"[4]", "invalid length 1, expected struct Layout with 4 elements"},
      {"[]", "invalid length 0, expected struct Layout with 4 elements"},
      {"[4, [], [true, 1], [2], 5]", "invalid length 5, expected struct Layout with 4 elements"},
      {R"([1, [], [true]])", "invalid length 1, expected struct Overlays with 2 elements"},
      {R"([1, [], [true, 1], []])", "invalid length 0, expected struct Asks with 1 element"},
      {"3", "invalid type: integer `3`, expected struct Layout"},
      {"null", "invalid type: null, expected struct Layout"},
      {R"("layout")", "invalid type: string \"layout\", expected struct Layout"},
      {R"({"revision": 1, "panels": [7]})", "invalid type: integer `7`, expected struct Panel"},
      {R"({"revision": 1, "panels": []} {"revision": 2, "panels": []})",
       "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"revision": 1, "panels": [)", "EOF while parsing a list"},
      {R"({"revision": 1, "panels": [],})", "trailing comma"},
      {R"({"revision" 1})", "expected `:`"},
      {R"({revision: 1})", "key must be a string at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
  };
  // Besides its start, every error must carry a position, checked by the text " at line ".
  for (const auto& c : cases) {
    const auto layout = read_json<Layout>(c.document);
    ASSERT_FALSE(layout.ok()) << c.document;
    EXPECT_THAT(layout.error(), StartsWith(c.error)) << c.document;
    EXPECT_THAT(layout.error(), HasSubstr(" at line ")) << c.document;
  }
}

// A layout of two panels whose second one has `member` set to `value`.
std::string layout_with_second_panel(const std::string& member, const std::string& value) {
  // The second panel's members in object form, in the order they are written out.
  std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("b")"}, {"path", R"("/q")"}, {"x", "0"},          {"y", "0"},
      {"width", "1"},   {"height", "1"},     {"visible", "true"},
  };
  bool replaced = false;
  for (auto& [name, text] : members) {
    if (name == member) {
      text = value;
      replaced = true;
    }
  }
  // A member name not among the seven is appended after them.
  if (!replaced) members.emplace_back(member, value);
  std::string panel;
  for (const auto& [name, text] : members)
    panel += (panel.empty() ? "" : ", ") + ("\"" + name + "\": " + text);
  // The first panel is always valid, so any failure must come from the second; for example, member
  // "x" with value "0" yields ..."x": 0... in the second panel.
  return R"({"revision": 1, "panels": [{"id": "a", "path": "/p", "x": 0, "y": 0, "width": 1, "height": 1,
    "visible": true}, {)" +
         panel + "}]}";
}

TEST(LayoutReading, OneBadPanelSpoilsTheWholeLayout) {
  struct Case {
    const char* member;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"width", "-5", "invalid value: integer `-5`, expected u32"},
      {"x", "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"x", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"height", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"width", "12.5", "invalid type: floating point `12.5`, expected u32"},
      {"visible", "1", "invalid type: integer `1`, expected a boolean"},
      {"visible", R"("true")", "invalid type: string \"true\", expected a boolean"},
      {"id", "null", "invalid type: null, expected a string"},
      {"path", "[]", "invalid type: sequence, expected a string"},
  };
  // A negative x is still in i32 range, so this control case must read.
  EXPECT_TRUE(read_json<Layout>(layout_with_second_panel("x", "-5")).ok());
  for (const auto& c : cases) {
    const auto layout = read_json<Layout>(layout_with_second_panel(c.member, c.value));
    ASSERT_FALSE(layout.ok()) << c.member << " " << c.value;
    EXPECT_THAT(layout.error(), StartsWith(c.error)) << c.member << " " << c.value;
  }
  // A member given twice inside a panel fails, just as it does at the top level.
  const auto twice =
      read_json<Layout>(R"({"revision": 1, "panels": [{"id": "a", "id": "a", "path": "/p", "x": 0,
    "y": 0, "width": 1, "height": 1, "visible": true}]})");
  ASSERT_FALSE(twice.ok());
  EXPECT_THAT(twice.error(), StartsWith("duplicate field `id`"));
  // An array-form panel with an eighth element fails on its length, not on the extra value.
  const auto without_bad = read_json<Layout>(R"([1, [["b", "/q", 0, 0, 1, 1, true, 8]]])");
  ASSERT_FALSE(without_bad.ok());
  EXPECT_THAT(without_bad.error(), StartsWith("invalid length 8, expected struct Panel with 7 elements"));
}

TEST(JsonNesting, AllowsOneHundredTwentyEightLevelsAlsoInSkippedMembers) {
  // 128 brackets read and 129 fail; the error column, 129, is the bracket that goes one level too
  // deep.
  EXPECT_TRUE(read_json<nlohmann::json>(nested(128)).ok());
  const auto too_deep = read_json<nlohmann::json>(nested(129));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");

  // The layout object is the first level.
  EXPECT_TRUE(read_json<Layout>(R"({"revision": 1, "panels": [], "x": )" + nested(127) + "}").ok());
  // 128 levels inside a skipped member make 129 with the object, so reading fails even though the
  // value is never stored.
  const auto skipped = read_json<Layout>(R"({"revision": 1, "panels": [], "x": )" + nested(128) + "}");
  ASSERT_FALSE(skipped.ok());
  EXPECT_THAT(skipped.error(), StartsWith("recursion limit exceeded"));
}

TEST(JsonNesting, AHostileDepthFailsWithoutExhaustingTheStack) {
  // Ten million open brackets and no closers: the depth limit must stop the reader before
  // recursion uses up the stack, and the same holds for a plain json value below.
  const std::string hostile = R"({"revision": 1, "panels": [], "x": )" + std::string(10'000'000, '[');
  const auto layout = read_json<Layout>(hostile);
  ASSERT_FALSE(layout.ok());
  EXPECT_THAT(layout.error(), StartsWith("recursion limit exceeded"));
  EXPECT_FALSE(read_json<nlohmann::json>(std::string(10'000'000, '{')).ok());
}

TEST(JsonText, AcceptsValidUtf8AndEscapesOnly) {
  const auto text = read_json<std::string>(R"("caf\u00e9 \ud83c\udfc1 \"q\" \\ \/ \n")");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), "caf\xC3\xA9 \xF0\x9F\x8F\x81 \"q\" \\ / \n");
  EXPECT_EQ(read_json<std::string>("\"\xE2\x80\xA6\"").value(), "\xE2\x80\xA6");

  // Raw bytes must form valid UTF-8, with no lone, cut, overlong or surrogate sequences. Surrogate
  // escapes must come as a pair, and raw control characters such as a tab are refused inside a
  // string.
  const Bad cases[] = {
      {"\"a\xFF\"", "invalid unicode code point"},
      {"\"\xC3\"", "invalid unicode code point"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point"},  // an encoded surrogate
      {"\"\xC0\xAF\"", "invalid unicode code point"},      // overlong
      {R"("\ud83c")", "unexpected end of hex escape"},
      {R"("\udfc1")", "lone leading surrogate in hex escape"},
      {R"("\x")", "invalid escape"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\"abc", "EOF while parsing a string"},
  };
  for (const auto& c : cases) {
    const auto value = read_json<std::string>(c.document);
    ASSERT_FALSE(value.ok()) << c.document;
    EXPECT_THAT(value.error(), StartsWith(c.error)) << c.document;
  }
  // Skipped members are held to the same rules.
  EXPECT_FALSE(read_json<Layout>("{\"revision\": 1, \"panels\": [], \"x\": \"\xFF\"}").ok());
}

TEST(JsonNumbers, FollowTheGrammar) {
  // A number needs digits after "-", "." and "e". Because "01" reads 0 and then fails on the rest,
  // a leading zero can't be followed by digits. A leading plus is not a value at all.
  const Bad cases[] = {
      {"-", "EOF while parsing a value"},
      {"-x", "invalid number"},
      {"1.", "EOF while parsing a value"},
      {"1.e5", "invalid number"},
      {"1e", "EOF while parsing a value"},
      {"01", "trailing characters"},
      {"+1", "expected value"},
      {"1e999", "number out of range"},
      {"-1e999", "number out of range"},
  };
  for (const auto& c : cases) {
    const auto value = read_json<double>(c.document);
    ASSERT_FALSE(value.ok()) << c.document;
    EXPECT_THAT(value.error(), StartsWith(c.error)) << c.document;
  }
  // -0.25e1 is -0.25 times 10, so -2.5.
  EXPECT_EQ(read_json<double>("-0.25e1").value(), -2.5);
  // Out of range is judged by the value, not by how it is written: too
  // large fails, too small reads as zero, also where it is skipped.
  for (const std::string& huge :
       {"2" + std::string(308, '0') + "e-0", "0." + std::string(400, '0') + "1e800"}) {
    const auto value = read_json<double>(huge);
    ASSERT_FALSE(value.ok()) << huge;
    EXPECT_THAT(value.error(), StartsWith("number out of range")) << huge;
  }
  for (const std::string& tiny :
       {std::string("1e-999"), "0." + std::string(323, '0') + "1", "-0." + std::string(400, '0') + "1",
        "1" + std::string(400, '0') + "e-800"}) {
    const auto value = read_json<double>(tiny);
    ASSERT_TRUE(value.ok()) << tiny << ": " << value.error();
    EXPECT_EQ(value.value(), 0.0) << tiny;
    EXPECT_TRUE(read_json<Layout>(R"({"revision": 1, "panels": [], "x": )" + tiny + "}").ok()) << tiny;
  }
  // The digits move the size as much as the exponent does.
  const std::string zeros(400, '0');
  // "1" followed by 400 zeros is 1e400, so e-1 makes 1e399 and fails, e-300 makes exactly 1e100,
  // and "-0." with 400 zeros, "1e5" is -1e-396 and reads as zero.
  const auto huge = read_json<double>("1" + zeros + "e-1");
  ASSERT_FALSE(huge.ok());
  EXPECT_THAT(huge.error(), StartsWith("number out of range"));
  EXPECT_EQ(read_json<double>("1" + zeros + "e-300").value(), 1e100);
  EXPECT_EQ(read_json<double>("-0." + zeros + "1e5").value(), 0.0);
  // "-0" reads as zero for signed and unsigned integers alike. The i64 minimum also reads,
  // although its magnitude is larger than the i64 maximum.
  EXPECT_EQ(read_json<std::int32_t>("-0").value(), 0);
  EXPECT_EQ(read_json<std::uint32_t>("-0").value(), 0u);
  EXPECT_EQ(read_json<std::int64_t>("-9223372036854775808").value(),
            std::numeric_limits<std::int64_t>::min());
}

TEST(JsonErrors, QuoteTheDocumentsTextOnOneLineAndWhole) {
  const struct {
    std::string document;
    std::string error;
  } cases[] = {
      {R"("\u0000")", "invalid type: string \"\\u0000\", expected struct Layout at line 1 column 8"},
      {R"("a\nb\u001f\u007f\"\\")",
       "invalid type: string \"a\\nb\\u001f\\u007f\\\"\\\\\", expected struct Layout at line 1 column 22"},
  };
  for (const auto& c : cases) {
    const auto layout = read_json<Layout>(c.document);
    ASSERT_FALSE(layout.ok()) << c.document;
    EXPECT_EQ(layout.error(), c.error) << c.document;
  }
}

// Two small records, used only to show how a type gains read_json support through a JsonRecord
// specialization.
struct InstallAnswer {
  bool install = false;
};
struct ServerAnswer {
  std::string url;
  std::optional<std::string> token;
};

}  // namespace

// The specializations sit in tolvek, outside the anonymous namespace, because a specialization
// must be declared in the namespace that holds JsonRecord.
template <>
struct JsonRecord<InstallAnswer> {
  static constexpr std::string_view name = "Go";
  static constexpr auto fields = std::tuple{json_optional_field("install", &InstallAnswer::install)};
};
template <>
struct JsonRecord<ServerAnswer> {
  static constexpr std::string_view name = "Endpoint";
  static constexpr auto fields =
      std::tuple{json_field("url", &ServerAnswer::url), json_optional_field("token", &ServerAnswer::token)};
};

namespace {

TEST(JsonRecords, AnyRecordIsDescribedInAFewLines) {
  // An optional field that is left out keeps the struct's default, false, but an explicit null is
  // still refused.
  EXPECT_FALSE(read_json<InstallAnswer>("{}").value().install);
  EXPECT_TRUE(read_json<InstallAnswer>(R"({"install": true})").value().install);
  EXPECT_THAT(read_json<InstallAnswer>(R"({"install": null})").error(),
              StartsWith("invalid type: null, expected a boolean"));

  const auto endpoint = read_json<ServerAnswer>(R"({"url": "https://u.example/x"})");
  ASSERT_TRUE(endpoint.ok());
  // A missing std::optional field reads as nullopt, whereas null given for it is an error rather
  // than nullopt.
  EXPECT_EQ(endpoint.value().token, std::nullopt);
  EXPECT_EQ(read_json<ServerAnswer>(R"({"url": "u", "token": "t"})").value().token, "t");
  EXPECT_THAT(read_json<ServerAnswer>(R"({"url": "u", "token": null})").error(),
              StartsWith("invalid type: null, expected a string"));
}

}  // namespace
}  // namespace tolvek
