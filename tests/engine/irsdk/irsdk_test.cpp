/*
 * Checks the telemetry reader against byte images built by TelemetryImage. find_var turns a
 * variable header, matched by exact name, into a VarRef of offset, count and type. read_var_value
 * and read_var_samples read one element, or up to six, from a data buffer, checking every range.
 * resolve_vars and read_snapshot fill a TelemetrySnapshot from the known names, and
 * read_irsdk_header, newest_buffer and irsdk_connected parse the mapping's header. Each case
 * builds the image first and then hands the reader only copies of its bytes; the last case chains
 * header, variable headers and newest buffer from one mapping.
 */
#include "irsdk/irsdk.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/telemetry/engine_image.hpp"
#include "support/telemetry/telemetry_image.hpp"

namespace {

using vxf::IrsdkType;
using vxf::VarRef;
using vxtest::TelemetryImage;
using vxtest::VarHeaderFields;

// Non-finite values probe whether the reader passes a stored value through, saturates it or maps
// it to a default.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Headers hold raw fields in the order name, type, offset, count, while expected is a VarRef in
// the order offset, count, type. So {"Lap", 2, 10, 1} should give {10, 1, 2}, and a
// value-initialised VarRef is the result of a failed lookup.
struct FindCase {
  std::string label;
  std::vector<VarHeaderFields> headers;
  std::string wanted;
  VarRef expected;
};

TEST(FindVar, PicksTheFirstUsableHeaderWithTheExactName) {
  // 32 letters fill the whole name field, leaving no room for a NUL; the case with 31 letters
  // shows one byte is left for it.
  const std::string no_nul(32, 'A');
  // These cases show the rules. A header is skipped when its type is negative, 6 or 7, or its
  // offset or count is negative, and a count of 0 is read as 1. Names compare byte for byte up to
  // the first NUL with no case folding or trimming. The first usable header with the name wins.
  const std::vector<FindCase> cases = {
      {"plain", {{"Lap", 2, 10, 1}}, "Lap", {10, 1, 2}},
      {"count 0 reads as 1", {{"Lap", 2, 10, 0}}, "Lap", {10, 1, 2}},
      {"count 10 kept", {{"Lap", 4, 3, 10}}, "Lap", {3, 10, 4}},
      {"type 7 skipped, later one taken", {{"Lap", 7, 1, 1}, {"Lap", 2, 20, 1}}, "Lap", {20, 1, 2}},
      {"type 6 skipped", {{"Lap", 6, 1, 1}}, "Lap", {}},
      {"negative type skipped", {{"Lap", -1, 1, 1}, {"Lap", 5, 8, 1}}, "Lap", {8, 1, 5}},
      {"negative offset skipped", {{"Lap", 2, -4, 1}}, "Lap", {}},
      {"negative count skipped", {{"Lap", 2, 4, -1}, {"Lap", 2, 12, 1}}, "Lap", {12, 1, 2}},
      {"case matters", {{"lap", 2, 4, 1}}, "Lap", {}},
      {"no trimming", {{"Lap ", 2, 4, 1}}, "Lap", {}},
      {"a prefix is not the name", {{"LapDistPct", 4, 4, 1}}, "Lap", {}},
      {"the name is not a prefix", {{"Lap", 2, 4, 1}}, "LapDistPct", {}},
      {"first usable of two", {{"Lap", 2, 4, 1}, {"Lap", 2, 8, 1}}, "Lap", {4, 1, 2}},
      {"a name without NUL never matches", {{no_nul, 2, 4, 1}}, no_nul, {}},
      {"31 characters and a NUL match", {{std::string(31, 'B'), 2, 4, 1}}, std::string(31, 'B'), {4, 1, 2}},
      {"absent", {{"Speed", 4, 4, 1}}, "Lap", {}},
      {"the name ends at the first NUL", {{std::string("La\0p", 4), 2, 4, 1}}, "La", {4, 1, 2}},
      {"a wanted name with a NUL never matches",
       {{std::string("La\0p", 4), 2, 4, 1}},
       std::string("La\0p", 4),
       {}},
      {"empty names match", {{"", 2, 4, 1}}, "", {4, 1, 2}},
  };
  // A fresh image per case keeps headers from earlier cases out of the search.
  for (const FindCase& c : cases) {
    TelemetryImage image;
    for (const VarHeaderFields& fields : c.headers) {
      image.add_raw_var(fields);
    }
    // find_var gets the header block and the variable count separately, so only the copied header
    // bytes are passed, not the whole mapping.
    const std::vector<std::uint8_t> block = image.var_header_block();
    EXPECT_EQ(vxf::find_var(block, image.num_vars(), c.wanted), c.expected) << c.label;
  }
}

TEST(FindVar, StaysInsideTheHeaderBlock) {
  TelemetryImage image;
  image.add_raw_var({"Speed", 4, 0, 1});
  image.add_raw_var({"Lap", 2, 4, 1});
  const std::vector<std::uint8_t> block = image.var_header_block();
  // Headers are 144 bytes apart and each name field ends 48 bytes into its header, so a view must
  // reach that end for the name to be compared.
  const vxf::ByteView view(block);

  // With a count of 0 nothing is searched, even though the block holds both headers.
  EXPECT_TRUE(vxf::find_var(view, 0, "Speed").missing()) << "numVars 0";
  EXPECT_TRUE(vxf::find_var(view.first(47), 2, "Speed").missing()) << "block shorter than 48 bytes";
  EXPECT_FALSE(vxf::find_var(view.first(48), 2, "Speed").missing()) << "name field just inside";
  // The second header's name field ends at byte 144 + 48.
  EXPECT_TRUE(vxf::find_var(view.first(144 + 47), 2, "Lap").missing());
  EXPECT_FALSE(vxf::find_var(view.first(144 + 48), 2, "Lap").missing());
  // A count larger than the block holds only looks at what is there.
  EXPECT_FALSE(vxf::find_var(view, 1000, "Lap").missing());
  // Only the two headers actually in the view are examined, so a name absent from them is still
  // reported missing despite the claimed count of 1000.
  EXPECT_TRUE(vxf::find_var(view, 1000, "Gear").missing());
  // An empty view gives missing for any count.
  EXPECT_TRUE(vxf::find_var({}, 5, "Lap").missing());
}

// stored is written through set_value with the case's type, and expected is what read_var_value
// returns after that type's conversion. For example, a float stores 0.1 as 0.1F, so the double
// read back is 0.1F widened, not 0.1.
struct ValueCase {
  std::string label;
  IrsdkType type;
  double stored;
  double expected;
};

TEST(ReadVarValue, TheTypeCodeDecidesHowTheBytesAreRead) {
  // char 200 reads back as 200, so the byte is unsigned. bool keeps the raw byte 7 instead of
  // becoming 1, and a float past its range is read back as infinity.
  const std::vector<ValueCase> cases = {
      {"char", IrsdkType::kChar, 200, 200},
      {"bool keeps the byte", IrsdkType::kBool, 7, 7},
      {"int", IrsdkType::kInt, -5, -5},
      {"int extremes", IrsdkType::kInt, -2147483648.0, -2147483648.0},
      {"bitfield", IrsdkType::kBitField, 0x40000000, 0x40000000},
      {"float widened", IrsdkType::kFloat, 0.1, static_cast<double>(0.1F)},
      {"float 1e30", IrsdkType::kFloat, 1e30, static_cast<double>(1e30F)},
      {"float beyond range", IrsdkType::kFloat, 1e300, kInf},
      {"double as is", IrsdkType::kDouble, 0.1, 0.1},
      {"double infinity", IrsdkType::kDouble, -kInf, -kInf},
  };
  for (const ValueCase& c : cases) {
    // Offset 3 in a 16-byte buffer still fits an 8-byte element (3 + 8 = 11) while forcing
    // unaligned reads.
    TelemetryImage image({.buf_len = 16, .num_buf = 1});
    image.add_raw_var({"V", static_cast<std::int32_t>(c.type), 3, 1});  // odd offset: unaligned
    ASSERT_TRUE(image.set_value("V", c.stored)) << c.label;
    const std::vector<std::uint8_t> block = image.var_header_block();
    // The VarRef comes from find_var, so the type code passes through the header path rather than
    // being built by hand.
    const std::optional<double> value = vxf::read_var_value(image.buffer(0), vxf::find_var(block, 1, "V"), 0);
    ASSERT_TRUE(value.has_value()) << c.label;
    EXPECT_EQ(*value, c.expected) << c.label;
  }

  // NaN is checked apart because it never compares equal to itself; type code 5 is the 8-byte
  // type, as the bounds cases below show.
  TelemetryImage nan_image({.buf_len = 16, .num_buf = 1});
  nan_image.add_raw_var({"V", 5, 1, 1});
  nan_image.set_value("V", kNaN);
  EXPECT_TRUE(std::isnan(*vxf::read_var_value(nan_image.buffer(0), VarRef{1, 1, 5}, 0)));
}

// A read needs offset + index × element size + element size to be at most the buffer size. For
// example, a float at offset 12 ends at 16 and fits, while one at 13 ends at 17 and does not. The
// overflow cases require that none of these sums or products wraps back into range.
TEST(ReadVarValue, EveryReadIsBoundsChecked) {
  const std::vector<std::uint8_t> buffer(16, 0);
  // kHuge pushes offsets, counts and indexes to the top of uint64, so a sum or product that
  // wrapped would land inside the buffer.
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string label;
    VarRef var;
    std::uint64_t index;
    bool readable;
  };
  // In the last overflow case the element would start at (2^64 − 8) + 2 × 4 = 2^64, which wraps to
  // 0, yet the read must still fail.
  const std::vector<Case> cases = {
      {"float ending exactly at the end", {12, 1, 4}, 0, true},
      {"float ending one byte past", {13, 1, 4}, 0, false},
      {"double ending exactly at the end", {8, 1, 5}, 0, true},
      {"element 3 of 4 floats at the end", {0, 4, 4}, 3, true},
      {"element 4 of 5 floats past the end", {0, 5, 4}, 4, false},
      {"index at count", {0, 2, 4}, 2, false},
      {"offset beyond the buffer", {100, 1, 0}, 0, false},
      {"offset near the top of u64", {kHuge - 2, 1, 4}, 0, false},
      {"index x size overflowing", {8, kHuge, 5}, kHuge / 4, false},
      {"offset + index x size overflowing", {kHuge - 7, kHuge, 4}, 2, false},
      {"missing variable", {0, 1, vxf::kVarMissing}, 0, false},
      {"unknown type", {0, 1, 6}, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vxf::read_var_value(buffer, c.var, c.index).has_value(), c.readable) << c.label;
  }
}

// read_var_samples returns how many leading elements it read. For example, floats at offset 8 in
// 16 bytes give elements at 8 and 12, and the third, at 16, stops the count at 2.
TEST(ReadVarSamples, ReadsAtMostSixAndStopsAtTheFirstUnreadable) {
  const std::vector<std::uint8_t> buffer(16, 0);
  struct Case {
    std::string label;
    VarRef var;
    std::uint64_t expected;
  };
  // count 10 gives 6 because the array holds at most six samples; count 0 gives none.
  const std::vector<Case> cases = {
      {"count 10 gives six", {0, 10, 0}, 6},
      {"count 4, third element beyond the buffer", {8, 4, 4}, 2},
      {"count 1", {0, 1, 4}, 1},
      {"missing", {}, 0},
      {"count 0", {0, 0, 4}, 0},
      {"nothing readable", {16, 6, 4}, 0},
  };
  for (const Case& c : cases) {
    // out is value-initialised so slots that are not read stay zero.
    vxf::SampleArray out{};
    EXPECT_EQ(vxf::read_var_samples(buffer, c.var, out), c.expected) << c.label;
  }
}

// A default IrsdkVars has nothing resolved, so every member must read as missing even though every
// buffer byte is 0xFF. Only the tick count and rate pass through, the rate unchanged even when it
// is −3.
TEST(ReadSnapshot, EmptyVariablesGiveAnAllMissingRecord) {
  const std::vector<std::uint8_t> buffer(64, 0xFF);
  const vxf::TelemetrySnapshot s = vxf::read_snapshot(vxf::IrsdkVars{}, buffer, 77, -3);
  EXPECT_EQ(s.torque_count, 0U);
  EXPECT_EQ(s.wheel_torque.present, 0U);
  EXPECT_EQ(s.lap.present, 0U);
  EXPECT_EQ(s.on_track, vxf::kBoolMissing);
  EXPECT_EQ(s.ffb_enabled, vxf::kBoolMissing);
  EXPECT_EQ(s.abs_active, vxf::kBoolMissing);
  EXPECT_EQ(s.shock_vel_count, 0U);
  EXPECT_EQ(s.accel_count, 0U);
  EXPECT_EQ(s.shock_defl.present, 0U);
  EXPECT_EQ(s.tick_rate, -3.0);
  EXPECT_EQ(s.tick_count, 77U);
}

TEST(ReadSnapshot, ReadsEveryMemberFromItsVariable) {
  // make_engine_image supplies the variables read_snapshot looks for. Members not set here, like
  // the shock velocities and the garage flag, read as zero values that are still present.
  TelemetryImage image = vxtest::make_engine_image();
  image.set_values("SteeringWheelTorque_ST", {1, 2, 3, 4, 5, 6.5});
  image.set_value("SteeringWheelTorque", 6.5);
  image.set_value("SteeringWheelMaxForceNm", 11.17);
  image.set_value("SteeringFFBEnabled", 0);
  image.set_value("IsOnTrack", 1);
  image.set_value("Lap", 4);
  image.set_value("LapDistPct", 0.25);
  image.set_value("Speed", 42.5);
  image.set_value("PlayerTrackSurfaceMaterial", 12);
  image.set_value("Gear", -1);
  image.set_values("LatAccel_ST", {1, 2, 3, 4, 5, 6});
  image.set_values("LongAccel_ST", {-1, -2, -3, -4, -5, -6});
  image.set_value("LFshockDefl", 0.01);
  image.set_value("RFshockDefl", 0.02);
  image.set_value("LRshockDefl", 0.03);
  image.set_value("RRshockDefl", 0.04);
  // The values go into buffer 1, whose tick becomes 901, and read_snapshot is then given buffer 1
  // and that tick.
  image.set_tick(1, 901);
  const std::vector<std::uint8_t> block = image.var_header_block();
  const vxf::IrsdkVars vars = vxf::resolve_vars(block, image.num_vars());

  const vxf::TelemetrySnapshot s = vxf::read_snapshot(vars, image.buffer(1), 901, 60);
  EXPECT_EQ(s.torque_count, 6U);
  EXPECT_EQ(s.torque_samples[5], 6.5F);
  // An OptionalF32 pairs a present flag with the value, so {1, 6.5F} means found and equal to 6.5.
  EXPECT_EQ(s.wheel_torque, (vxf::OptionalF32{1, 6.5F}));
  EXPECT_EQ(s.max_force_nm, (vxf::OptionalF32{1, 11.17F}));
  EXPECT_EQ(s.ffb_enabled, vxf::kBoolFalse);
  EXPECT_EQ(s.on_track, vxf::kBoolTrue);
  EXPECT_EQ(s.in_garage, vxf::kBoolFalse);
  EXPECT_EQ(s.lap, (vxf::OptionalI32{1, 4}));
  EXPECT_EQ(s.lap_dist_pct, (vxf::OptionalF32{1, 0.25F}));
  EXPECT_EQ(s.speed, (vxf::OptionalF32{1, 42.5F}));
  EXPECT_EQ(s.surface, (vxf::OptionalI32{1, 12}));
  EXPECT_EQ(s.gear, (vxf::OptionalI32{1, -1}));
  EXPECT_EQ(s.accel_count, 6U);
  EXPECT_EQ(s.long_accel_samples[5], -6.0F);
  EXPECT_EQ(s.shock_vel_count, 6U);  // present in the image, all zero
  EXPECT_EQ(s.shock_defl, (vxf::ShockDeflections{1, 0.01F, 0.02F, 0.03F, 0.04F}));
  EXPECT_EQ(s.tick_rate, 60.0);
  EXPECT_EQ(s.tick_count, 901U);
}

// Shock velocity and acceleration arrays are read in pairs whose shared count is the smaller of
// the two: 6 and 3 give 3. A missing RFshockVel_ST gives 0 even though LFshockVel_ST has 6.
TEST(ReadSnapshot, PairedArraysShareTheSmallerCount) {
  TelemetryImage image({.buf_len = 128, .num_buf = 1});
  image.add_var("LFshockVel_ST", IrsdkType::kFloat, 6);
  image.add_var("LatAccel_ST", IrsdkType::kFloat, 6);
  image.add_var("LongAccel_ST", IrsdkType::kFloat, 3);
  image.add_var("SteeringWheelTorque_ST", IrsdkType::kFloat, 4);
  const std::vector<std::uint8_t> block = image.var_header_block();
  const vxf::TelemetrySnapshot s =
      vxf::read_snapshot(vxf::resolve_vars(block, image.num_vars()), image.buffer(0), 1, 60);
  EXPECT_EQ(s.shock_vel_count, 0U) << "RFshockVel_ST missing";
  EXPECT_EQ(s.accel_count, 3U);
  EXPECT_EQ(s.torque_count, 4U);
}

// With only three of the four deflections resolved, present stays 0; the four values are reported
// only together.
TEST(ReadSnapshot, ShockDeflectionNeedsAllFour) {
  TelemetryImage image({.buf_len = 64, .num_buf = 1});
  image.add_var("LFshockDefl", IrsdkType::kFloat);
  image.add_var("RFshockDefl", IrsdkType::kFloat);
  image.add_var("LRshockDefl", IrsdkType::kFloat);
  const std::vector<std::uint8_t> block = image.var_header_block();
  const vxf::TelemetrySnapshot s =
      vxf::read_snapshot(vxf::resolve_vars(block, image.num_vars()), image.buffer(0), 1, 60);
  EXPECT_EQ(s.shock_defl.present, 0U);
}

// One variable of a given type holding a given value, read into a snapshot.
vxf::TelemetrySnapshot snapshot_with(const std::string& name, IrsdkType type, double value) {
  TelemetryImage image({.buf_len = 32, .num_buf = 1});
  // Offset 5 in a 32-byte buffer fits any element up to 8 bytes and is unaligned.
  image.add_raw_var({name, static_cast<std::int32_t>(type), 5, 1});
  image.set_value(name, value);
  const std::vector<std::uint8_t> block = image.var_header_block();
  return vxf::read_snapshot(vxf::resolve_vars(block, image.num_vars()), image.buffer(0), 1, 60);
}

// Integer members truncate toward zero and saturate to int32. 1e12 gives 2147483647, NaN gives 0,
// and 2147483647.5 truncates to the maximum.
TEST(ReadSnapshot, IntegerMembersTruncateAndSaturate) {
  struct Case {
    double stored;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {3.9, 3},  {-3.9, -3},         {1e12, 2147483647},       {-1e12, -2147483647 - 1},
      {kNaN, 0}, {kInf, 2147483647}, {-kInf, -2147483647 - 1}, {2147483647.5, 2147483647},
  };
  for (const Case& c : cases) {
    const vxf::TelemetrySnapshot s = snapshot_with("Gear", IrsdkType::kDouble, c.stored);
    EXPECT_EQ(s.gear, (vxf::OptionalI32{1, c.expected})) << c.stored;
  }
}

TEST(ReadSnapshot, BoolMembersFollowTheValue) {
  struct Case {
    IrsdkType type;
    double stored;
    vxf::OptionalBool expected;
  };
  const std::vector<Case> cases = {
      {IrsdkType::kFloat, 0.5, vxf::kBoolTrue},   {IrsdkType::kFloat, kNaN, vxf::kBoolTrue},
      {IrsdkType::kFloat, -0.0, vxf::kBoolFalse}, {IrsdkType::kBool, 2, vxf::kBoolTrue},
      {IrsdkType::kBool, 0, vxf::kBoolFalse},     {IrsdkType::kInt, -1, vxf::kBoolTrue},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snapshot_with("IsOnTrack", c.type, c.stored).on_track, c.expected) << c.stored;
  }
  // With only Speed in the image, IsOnTrack is unresolved and on_track is kBoolMissing rather than
  // false.
  EXPECT_EQ(snapshot_with("Speed", IrsdkType::kFloat, 1).on_track, vxf::kBoolMissing);
}

// Float members accept any type code and narrow double to float with rounding. 3.4028235e38 rounds
// to the float maximum while 1e300 becomes infinity.
TEST(ReadSnapshot, FloatMembersTakeAnyTypeAndNarrowSafely) {
  struct Case {
    IrsdkType type;
    double stored;
    float expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {IrsdkType::kInt, 42, 42.0F},
      {IrsdkType::kChar, 255, 255.0F},
      {IrsdkType::kDouble, 0.1, 0.1F},
      {IrsdkType::kDouble, 1e30, 1e30F},
      {IrsdkType::kDouble, 1e300, inf},
      {IrsdkType::kDouble, -1e300, -inf},
      {IrsdkType::kDouble, 3.4028235e38, std::numeric_limits<float>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snapshot_with("Speed", c.type, c.stored).speed, (vxf::OptionalF32{1, c.expected})) << c.stored;
  }
  // NaN is checked apart since it never compares equal; present must still be 1.
  const vxf::TelemetrySnapshot nan = snapshot_with("Speed", IrsdkType::kDouble, kNaN);
  EXPECT_EQ(nan.speed.present, 1U);
  EXPECT_TRUE(std::isnan(nan.speed.value));
}

TEST(ReadSnapshot, TickRateIsCarriedUnchanged) {
  // Zero and negative rates are carried through with no validation.
  for (const std::int32_t rate : {0, -60, 60, 360}) {
    EXPECT_EQ(vxf::read_snapshot({}, {}, 0, rate).tick_rate, static_cast<double>(rate));
  }
}

// read_irsdk_header needs at least 112 bytes. It refuses a header whose variable count, variable
// header offset, buffer count or buffer length is negative.
TEST(IrsdkHeader, RefusesNegativeLayoutFieldsAndShortMemory) {
  namespace f = vxf::irsdk_header_field;
  const std::vector<std::uint8_t> good = TelemetryImage().memory();
  ASSERT_TRUE(vxf::read_irsdk_header(good).has_value());
  EXPECT_FALSE(vxf::read_irsdk_header(vxf::ByteView(good).first(111)).has_value());
  // Each field gets −1 in a fresh image, so one bad field at a time is enough to refuse the
  // header.
  for (const std::uint64_t field : {f::kNumVars, f::kVarHeaderOffset, f::kNumBuf, f::kBufLen}) {
    TelemetryImage image;
    image.set_header_field(field, -1);
    EXPECT_FALSE(vxf::read_irsdk_header(image.memory()).has_value()) << field;
  }
}

// newest_buffer picks the buffer with the largest tick count, the later index on a tie. With
// num_buf 6 it still answers from the first four, and with no buffers it returns nullopt.
TEST(IrsdkHeader, NewestBufferIsTheLargestTickLaterWinningATie) {
  namespace f = vxf::irsdk_header_field;
  struct Case {
    std::string label;
    std::int32_t num_buf;
    std::vector<std::int32_t> ticks;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"rotating", 3, {2004, 2005, 2003}, 1},
      {"tie goes to the later", 3, {7, 9, 9}, 2},
      {"only the first four count", 6, {1, 2, 3, 4}, 3},
      {"none", 0, {}, std::nullopt},
      {"negative ticks", 2, {-5, -7}, 0},
  };
  for (const Case& c : cases) {
    // The image is built with at most four buffers, and num_buf is overwritten in the header
    // afterwards so that a count of 6 can be tried.
    TelemetryImage image({.num_buf = c.num_buf < 4 ? c.num_buf : 4});
    for (std::uint64_t i = 0; i < c.ticks.size(); ++i) {
      image.set_tick(i, c.ticks[i]);
    }
    image.set_header_field(f::kNumBuf, c.num_buf);
    const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(image.memory());
    ASSERT_TRUE(header.has_value()) << c.label;
    EXPECT_EQ(vxf::newest_buffer(*header), c.expected) << c.label;
  }
}

// A negative buffer offset is read as 0 instead of refusing the header, and the header still
// counts as connected.
TEST(IrsdkHeader, NegativeBufferOffsetReadsAsZero) {
  namespace f = vxf::irsdk_header_field;
  TelemetryImage image({.num_buf = 1});
  image.set_header_field(f::kVarBuf + f::kVarBufBufOffset, -100);
  const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(image.memory());
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->var_buf[0].buf_offset, 0U);
  EXPECT_TRUE(vxf::irsdk_connected(*header));
}

}  // namespace

namespace {

// The runtime's road: header, variable headers and newest buffer out of one mapping.
TEST(IrsdkHeader, AWholeMappingReadsLikeTheRuntimeReadsIt) {
  // Ticks 2004, 2005 and 2003 make buffer 1 the newest, and Speed values of 10, 20 and 30 per
  // buffer show which buffer was read.
  vxtest::TelemetryImage image = vxtest::make_engine_image({.buf_len = 300, .num_buf = 3, .tick_rate = 360});
  image.set_tick(0, 2004);
  image.set_tick(1, 2005);
  image.set_tick(2, 2003);
  for (std::uint64_t b = 0; b < 3; ++b) {
    ASSERT_TRUE(image.set_value_in(b, "Speed", 10.0 * static_cast<double>(b + 1)));
  }
  const std::vector<std::uint8_t> memory = image.memory();
  const vxf::ByteView view(memory);

  const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(view);
  ASSERT_TRUE(header.has_value());
  ASSERT_EQ(vxf::newest_buffer(*header), 1U);
  // The header block starts at var_header_offset and spans num_vars × kIrsdkVarHeaderSize bytes.
  // The casts from int32 rely on read_irsdk_header having refused negative fields.
  const vxf::ByteView headers =
      view.subspan(static_cast<std::uint64_t>(header->var_header_offset),
                   static_cast<std::uint64_t>(header->num_vars) * vxf::kIrsdkVarHeaderSize);
  // The newest buffer's bytes start at its buf_offset and run buf_len bytes.
  const vxf::ByteView newest =
      view.subspan(header->var_buf[1].buf_offset, static_cast<std::uint64_t>(header->buf_len));
  // Tick count and rate come from the parsed header, not from the image builder.
  const vxf::TelemetrySnapshot s =
      vxf::read_snapshot(vxf::resolve_vars(headers, static_cast<std::uint64_t>(header->num_vars)), newest,
                         static_cast<std::uint32_t>(header->var_buf[1].tick_count), header->tick_rate);
  EXPECT_EQ(s.speed, (vxf::OptionalF32{1, 20.0F}));
  EXPECT_EQ(s.tick_count, 2005U);
  EXPECT_EQ(s.tick_rate, 360.0);
}

}  // namespace
