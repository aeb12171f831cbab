/*
 * Checks how read_vx_settings and parse_corner turn a JSON answer into VxSettings, field by field.
 * settings_of parses the text strictly and, if that fails, still reads from a null document, so a
 * bad answer shows up as defaults plus one failed expectation. corner and cues_with build cue
 * tracks as text. The cases cover root values that are not objects, wrong-typed or missing keys,
 * clamping into thousandths, byte limits on strings, integer ranges on ids, and the cap on how
 * many corners are read.
 */
#include "vx_force/control/vx_settings_answer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json_reader.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;

// As the control thread reads an answer: strictly, then key by key.
VxSettings settings_of(const std::string& text) {
  // A parse failure is reported here. The null json below lets the test go on and compare against
  // the absent-key defaults instead of stopping.
  auto document = read_json<json>(text);
  EXPECT_TRUE(document.ok()) << text;
  return read_vx_settings(document.ok() ? document.value() : json());
}

std::string corner(int id, double from_m = 100.0) {
  // std::to_string on a double prints six decimals, so 100.0 becomes "100.000000", which is still
  // a valid JSON number.
  return R"({"id":)" + std::to_string(id) + R"(,"from_m":)" + std::to_string(from_m) + R"(,"to_m":300})";
}

std::string cues_with(const std::string& corners) {
  // The assists key is present but empty, and any assists key lets the cues be read. brake is set
  // true so a test can check that the flag was copied.
  return R"({"assists":{},"cues":{"length_m":4000,"strength":1,"brake":true,"corners":[)" + corners + "]}}";
}

TEST(VxSettingsAnswer, AnAnswerWithoutUsableKeysSetsEveryAbsentValue) {
  // Scalars, arrays and null at the root all yield defaults. "[{\"run\":true}]" shows that an
  // object inside an array is not looked into.
  for (const char* text : {"null", "[]", "[{\"run\":true}]", "{}", "\"run\"", "5", "true"}) {
    SCOPED_TRACE(text);
    const VxSettings s = settings_of(text);
    EXPECT_FALSE(s.run);
    EXPECT_FALSE(s.drive);
    EXPECT_FALSE(s.auto_gain);
    EXPECT_EQ(s.cap_milli, 0U);
    // detail defaults to 1000 (a factor of 1.0), unlike cap and corner_bumps, which default to 0.
    EXPECT_EQ(s.detail_milli, 1000U);
    EXPECT_EQ(s.corner_bumps_milli, 0U);
    EXPECT_EQ(s.mode, 0);
    EXPECT_FALSE(s.car.has_value());
    EXPECT_FALSE(s.demo.has_value());
    // These non-zero texture defaults apply only when the textures key is absent. A present but
    // unusable value gives zeros instead.
    EXPECT_EQ(s.textures.kerb, 1.0);
    EXPECT_EQ(s.textures.reserve, 0.6);
    EXPECT_EQ(s.textures.engine, 0.3);
    EXPECT_EQ(s.textures.preset, vxf::FeelPreset::kOff);
    EXPECT_EQ(s.cues_assists.cue_track.count, 0U);
    EXPECT_EQ(s.cues_assists.cue_track.length_m, 0.0);
    // impact is the one assist that defaults on. power, damping and slip all default to 0.
    EXPECT_TRUE(s.cues_assists.impact);
    EXPECT_EQ(s.cues_assists.power + s.cues_assists.damping + s.cues_assists.slip, 0.0);
    EXPECT_FALSE(s.car_effects.redline_rpm.has_value());
    EXPECT_EQ(s.car_effects.lockup + s.car_effects.spin + s.car_effects.shift + s.car_effects.limiter +
                  s.car_effects.bumps,
              0.0);
  }
}

TEST(VxSettingsAnswer, ScalarsAreClampedAndStoredInThousandths) {
  struct Case {
    const char* text;
    std::uint32_t cap, detail, corner_bumps;
    // mode matches exact, case-sensitive strings: "hz360" gives 1 and "fast" gives 2. "Fast",
    // "mirror" and absent all give 0.
    std::uint8_t mode;
    // Flags are set only by a JSON true. The values 1, "true" and null all leave them false. The
    // answer key for auto_gain is "auto".
    bool run, drive, auto_gain;
  };
  // cap is clamped to [0,1] and scaled by 1000 with rounding: 0.0005 gives 1 and 0.0004 gives 0.
  // detail is clamped to [0.25,2]: 0.1 gives 250, 5 gives 2000, and 1e-400, which underflows, also
  // gives 250. corner_bumps 0.3335 gives 334 and 7 gives 1000. Numbers sent as strings are
  // ignored.
  const Case cases[] = {
      {R"({"cap":1.5})", 1000, 1000, 0, 0, false, false, false},
      {R"({"cap":-0.2})", 0, 1000, 0, 0, false, false, false},
      {R"({"cap":0.0005})", 1, 1000, 0, 0, false, false, false},
      {R"({"cap":0.0004,"detail":0.5})", 0, 500, 0, 0, false, false, false},
      {R"({"cap":1,"detail":5})", 1000, 2000, 0, 0, false, false, false},
      {R"({"detail":0.1})", 0, 250, 0, 0, false, false, false},
      {R"({"detail":"1.5","cap":"1"})", 0, 1000, 0, 0, false, false, false},
      {R"({"detail":1e-400})", 0, 250, 0, 0, false, false, false},
      {R"({"corner_bumps":0.3335})", 0, 1000, 334, 0, false, false, false},
      {R"({"corner_bumps":7,"mode":"hz360"})", 0, 1000, 1000, 1, false, false, false},
      {R"({"mode":"fast","run":true,"drive":true,"auto":true})", 0, 1000, 0, 2, true, true, true},
      {R"({"mode":"Fast","run":1,"drive":"true","auto":null})", 0, 1000, 0, 0, false, false, false},
      {R"({"mode":"mirror"})", 0, 1000, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const VxSettings s = settings_of(c.text);
    EXPECT_EQ(s.cap_milli, c.cap);
    EXPECT_EQ(s.detail_milli, c.detail);
    EXPECT_EQ(s.corner_bumps_milli, c.corner_bumps);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.run, c.run);
    EXPECT_EQ(s.drive, c.drive);
    EXPECT_EQ(s.auto_gain, c.auto_gain);
  }
}

TEST(VxSettingsAnswer, ACarNeedsANameOfOneToEightyBytes) {
  const std::string eighty(80, 'n');
  struct Case {
    std::string text;
    std::optional<CarChoice> car;
  };
  // The name must be a string of 1 to 80 bytes, and the count is in bytes: two characters of three
  // bytes each count as 6. Without a usable name there is no car, even when the figures are given.
  // peak_nm and gain_nm each become absent unless they are numbers. CarChoice is built as {peak,
  // name, gain}.
  const Case cases[] = {
      {R"({"car":")" + eighty + R"(","peak_nm":30,"gain_nm":12.5})", CarChoice{30.0, eighty, 12.5}},
      {R"({"car":")" + eighty + R"(n","peak_nm":30})", std::nullopt},
      // Two characters of three bytes each.
      {R"({"car":"\u20ac\u20ac","peak_nm":"30","gain_nm":null})",
       CarChoice{std::nullopt, "\xE2\x82\xAC\xE2\x82\xAC", std::nullopt}},
      {R"({"car":"","peak_nm":30})", std::nullopt},
      {R"({"car":7,"peak_nm":30})", std::nullopt},
      {R"({"peak_nm":30,"gain_nm":10})", std::nullopt},
      // Figures are bounded by the loop, not here.
      {R"({"car":"x","peak_nm":-5,"gain_nm":1e300})", CarChoice{-5.0, "x", 1e300}},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_of(c.text).car, c.car) << c.text;
}

TEST(VxSettingsAnswer, TexturesFallBackByHowTheyAreMissing) {
  struct Case {
    const char* text;
    vxf::TextureSettings textures;
  };
  // How textures fall back depends on how they are missing. With no key, the defaults are 1, 1, 1,
  // 0.6, 1, 0.3. With an object, each missing or non-number field becomes 0, kerb 3 is clamped to
  // 2, and grip -1 becomes 0. A null or an array gives all zeros. level maps "soft", "normal" and
  // "strong" case-sensitively; anything else gives kOff.
  const Case cases[] = {
      {R"({})", {1.0, 1.0, 1.0, 0.6, 1.0, 0.3, vxf::FeelPreset::kOff}},
      {R"({"textures":{"kerb":3}})", {2.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kOff}},
      {R"({"textures":null})", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kOff}},
      {R"({"textures":[1,1]})", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kOff}},
      {R"({"textures":{"level":"strong","grip":-1,"rear":0.5,"reserve":1.25,"abs":2,"engine":"1"}})",
       {0.0, 0.0, 0.5, 1.25, 2.0, 0.0, vxf::FeelPreset::kStrong}},
      {R"({"textures":{"level":"soft"}})", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kSoft}},
      {R"({"textures":{"level":"normal"}})", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kNormal}},
      {R"({"textures":{"level":"Soft"}})", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, vxf::FeelPreset::kOff}},
  };
  for (const auto& c : cases) {
    const auto t = settings_of(c.text).textures;
    const auto& e = c.textures;
    EXPECT_TRUE(t.kerb == e.kerb && t.grip == e.grip && t.rear == e.rear && t.reserve == e.reserve &&
                t.abs == e.abs && t.engine == e.engine && t.preset == e.preset)
        << c.text;
  }
}

TEST(VxSettingsAnswer, AssistsDecideWhetherCuesAreRead) {
  const std::string cues =
      R"("cues":{"length_m":4000,"strength":1,"gas":true,"corners":[)" + corner(3) + "]}";
  {
    // With no assists key, the well-formed cues are ignored and impact keeps its default of true.
    const auto s = settings_of("{" + cues + "}").cues_assists;
    EXPECT_EQ(s.cue_track.count, 0U);
    EXPECT_TRUE(s.impact);
  }
  {
    // A string assists value still enables the cues. gas comes from the cues, the absent brake
    // reads false, and with no assists object power stays 0.
    const auto s = settings_of(R"({"assists":"on",)" + cues + "}").cues_assists;
    EXPECT_EQ(s.cue_track.count, 1U);
    EXPECT_TRUE(s.cue_track.gas);
    EXPECT_FALSE(s.cue_track.brake);
    EXPECT_TRUE(s.impact);
    EXPECT_EQ(s.power, 0.0);
  }
  {
    // power is clamped to 1 and slip to 2, while damping 0.5 is kept. cues given as an array
    // yields no corners.
    const auto s = settings_of(R"({"assists":{"impact":false,"power":2,"damping":0.5,"slip":3},"cues":[]})")
                       .cues_assists;
    EXPECT_EQ(s.cue_track.count, 0U);
    EXPECT_FALSE(s.impact);
    EXPECT_EQ(s.power, 1.0);
    EXPECT_EQ(s.damping, 0.5);
    EXPECT_EQ(s.slip, 2.0);
  }
}

TEST(VxSettingsAnswer, OnlyTheFirstThirtyTwoCornersAreLookedAt) {
  std::string forty;
  // This builds corners with ids 0 to 39. Only the first 32 entries are examined, so the last id
  // kept is 31.
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + corner(i);
  const auto all = settings_of(cues_with(forty)).cues_assists.cue_track;
  ASSERT_EQ(all.count, 32U);
  EXPECT_EQ(all.corners[31].id, 31);
  EXPECT_TRUE(all.brake);

  // A bad entry among the first 32 is skipped, not replaced by the 33rd.
  std::string one_bad = R"({"id":1.5,"from_m":1,"to_m":2})";
  for (int i = 1; i < 40; ++i) one_bad += "," + corner(i);
  const auto skipped = settings_of(cues_with(one_bad)).cues_assists.cue_track;
  ASSERT_EQ(skipped.count, 31U);
  EXPECT_EQ(skipped.corners[0].id, 1);
  EXPECT_EQ(skipped.corners[30].id, 31);
}

TEST(VxSettingsAnswer, ParsesOneCorner) {
  struct Case {
    const char* text;
    bool ok;
  };
  // id must be a JSON integer within int32. 2.0 is refused even though it is whole, and so is "2".
  // from_m and to_m are required numbers, and the entry must be an object.
  const Case cases[] = {
      {R"({"id":-2147483648,"from_m":0,"to_m":1})", true},
      {R"({"id":2147483647,"from_m":0.5,"to_m":1})", true},
      {R"({"id":2147483648,"from_m":0,"to_m":1})", false},
      {R"({"id":-2147483649,"from_m":0,"to_m":1})", false},
      {R"({"id":2.0,"from_m":0,"to_m":1})", false},
      {R"({"id":"2","from_m":0,"to_m":1})", false},
      {R"({"from_m":0,"to_m":1})", false},
      {R"({"id":2,"to_m":1})", false},
      {R"({"id":2,"from_m":0,"to_m":"1"})", false},
      {R"({})", false},
      {R"([2,0,1])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_corner(read_json<json>(c.text).value()).has_value(), c.ok) << c.text;
  }
  // The optional distances become absent when they are not numbers ("x") or are null, without
  // rejecting the corner.
  const auto full = parse_corner(
      read_json<json>(R"({"id":4,"from_m":10,"to_m":20,"brake_m":5,"gas_m":"x","min_m":15,"min_mps":null})")
          .value());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->brake_m, 5.0);
  EXPECT_FALSE(full->gas_m);
  EXPECT_EQ(full->min_m, 15.0);
  EXPECT_FALSE(full->min_mps);
}

TEST(VxSettingsAnswer, CarEffectsAndTheRedline) {
  struct Case {
    const char* text;
    std::optional<double> redline;
    double lockup, bumps;
  };
  // redline_rpm is read from the top level only when a car_effects key is present, and false
  // counts as present. The value must be a number in [1000,30000], ends included. lockup 5 is
  // clamped to 2, and a spin of -1 becomes 0.
  const Case cases[] = {
      {R"({"car_effects":{},"redline_rpm":7300})", 7300.0, 0.0, 0.0},
      {R"({"car_effects":{},"redline_rpm":999})", std::nullopt, 0.0, 0.0},
      {R"({"car_effects":{},"redline_rpm":30001})", std::nullopt, 0.0, 0.0},
      {R"({"car_effects":{},"redline_rpm":1000})", 1000.0, 0.0, 0.0},
      {R"({"car_effects":{},"redline_rpm":30000})", 30000.0, 0.0, 0.0},
      {R"({"car_effects":{},"redline_rpm":"7300"})", std::nullopt, 0.0, 0.0},
      {R"({"redline_rpm":7300})", std::nullopt, 0.0, 0.0},
      {R"({"car_effects":false,"redline_rpm":7300})", 7300.0, 0.0, 0.0},
      {R"({"car_effects":{"lockup":5,"bumps":0.5,"spin":-1}})", std::nullopt, 2.0, 0.5},
  };
  for (const auto& c : cases) {
    const auto e = settings_of(c.text).car_effects;
    EXPECT_EQ(e.redline_rpm, c.redline) << c.text;
    EXPECT_EQ(e.lockup, c.lockup) << c.text;
    EXPECT_EQ(e.bumps, c.bumps) << c.text;
    EXPECT_EQ(e.spin, 0.0) << c.text;
  }
}

TEST(VxSettingsAnswer, APreviewNeedsAWholeNonNegativeId) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  // demo needs an object with an integer id that fits uint64. -1, 2.0, "2" and 2^64 are refused,
  // while -0 reads as 0. An id alone is enough.
  const Case cases[] = {
      {R"({"demo":{"id":-1,"effect":"kerb"}})", std::nullopt},
      {R"({"demo":{"id":2.0,"effect":"kerb"}})", std::nullopt},
      {R"({"demo":{"id":"2","effect":"kerb"}})", std::nullopt},
      {R"({"demo":{"effect":"kerb"}})", std::nullopt},
      {R"({"demo":{}})", std::nullopt},
      {R"({"demo":[1]})", std::nullopt},
      {R"({"demo":{"id":0}})", 0},
      {R"({"demo":{"id":-0}})", 0},
      {R"({"demo":{"id":18446744073709551615}})", 18446744073709551615U},
      {R"({"demo":{"id":18446744073709551616}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto demo = settings_of(c.text).demo;
    EXPECT_EQ(demo ? std::optional(demo->id) : std::nullopt, c.id) << c.text;
  }
}

TEST(VxSettingsAnswer, APreviewKeepsWhatIsUsableOfItsRequest) {
  // Non-number levels are dropped. Of the numbers 0.5, 1, 2 and 3, only 0.5, 1 and 2 are kept.
  const auto demo =
      settings_of(
          R"({"demo":{"id":7,"effect":"cue_reward","levels":[0.5,"x",1,2,3],"unit":0.1,"stop":true}})")
          .demo;
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->effect, "cue_reward");
  EXPECT_EQ(std::vector(demo->levels().begin(), demo->levels().end()), (std::vector<double>{0.5, 1.0, 2.0}));
  EXPECT_EQ(demo->unit, 0.1);
  EXPECT_TRUE(demo->stop);

  const auto odd =
      settings_of(
          R"({"demo":{"id":7,"effect":"abcdefghijklmnopqrstu","levels":{"a":1},"unit":"1","stop":1}})")
          .demo;
  ASSERT_TRUE(odd);
  // An effect over 20 bytes becomes empty, but the demo itself is kept. A levels object gives no
  // levels, a string unit is absent, and stop 1 reads false.
  EXPECT_EQ(odd->effect, "");  // 21 bytes
  EXPECT_TRUE(odd->levels().empty());
  EXPECT_FALSE(odd->unit);
  EXPECT_FALSE(odd->stop);
  EXPECT_EQ(settings_of(R"({"demo":{"id":7,"effect":"abcdefghijklmnopqrst"}})").demo->effect,
            "abcdefghijklmnopqrst");
}

}  // namespace
}  // namespace tolvek::vx
