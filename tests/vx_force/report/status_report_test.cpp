/*
 * Checks status_report, which turns a VxStatus into the JSON the loop publishes, along with
 * timing_json and off_report. The tests pin how texts are cut, how output mode numbers map to
 * words, how latency estimates and prediction figures depend on that mode, how reason and
 * preview-end codes are named, and how running statistics become count, mean, max and jitter.
 * Numbers are rounded per field and NaN becomes null throughout.
 */
#include "vx_force/report/status_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json_writer.hpp"
#include "demo/effect_kind.hpp"

namespace tolvek::vx {
namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Builds a RunningStat from its raw parts; the report's jitter is the sample deviation sqrt(m2 /
// (count - 1)), so m2 8 over 3 samples gives 2.0.
vxf::RunningStat stat(std::uint64_t count, double mean, double m2, double max) {
  vxf::RunningStat s;
  s.count = count;
  s.mean = mean;
  s.m2 = m2;
  s.max = max;
  return s;
}

TEST(StatusReport, WritesAWaitingLoopWithoutMeasurementsAndCutsItsTexts) {
  VxStatus status;
  status.state = loop_state_label(LoopState::waiting);
  status.mode = 1;
  status.reason = code_of(FfbStatus::wheel_lost);
  // 301 characters of one, three and four bytes: the last one goes, whole.
  status.detail = "a" + repeat("\xE2\x82\xAC", 299) + "\xF0\x9F\x8F\x81";
  // A tiny negative output rounds to -0.0, keeping its sign.
  status.output = -0.00001;
  status.cap = 1.0;
  // 121 characters, of which the report keeps 120; mode 1 reads as hz360.
  status.wheel = repeat("w", 121);

  EXPECT_EQ(write_json(status_report(status)),
            R"({"cap":1.0,"demo":null,"detail":"a)" + repeat("\xE2\x82\xAC", 299) +
                R"(","feel":null,"iracing":false,"measure":null,"mode":"hz360","output":-0.0,)"
                R"("reason":"wheel_lost","sent":[],"state":"waiting","wheel":")" +
                repeat("w", 120) + R"("})");
}

TEST(StatusReport, WritesADrivingLoopWithMeasurementsPreviewAndSentForces) {
  VxStatus status;
  status.state = loop_state_label(LoopState::driving);
  status.mode = 2;
  status.output = 0.123456;
  status.cap = 0.8;
  status.tick_ms = kDefaultTickMs;
  status.iracing = true;
  status.wheel = "Wheel";
  vxf::FeedStats feed;
  feed.ticks = 1200;
  feed.missed = 3;
  feed.interval = stat(3, 16.5625, 8.0, 18.25);
  feed.latency = stat(1, 2.0625, 0.0, 2.0625);
  feed.turn = stat(4, 1.0, 0.0, 2.5);
  feed.late_turns = 1;
  feed.samples = stat(2, 5.5, 0.5, 6.0);
  feed.matches = 2;
  feed.compared = 3;
  feed.writes_per_s = 998.6;
  status.measure = feed;
  status.guesses = {8, 1, 0.25, 1.0};
  DemoStatus demo;
  demo.id = 42;
  demo.effect = static_cast<std::uint8_t>(vxf::EffectKind::kKerb);
  demo.steps = 3;
  // With steps 3 only the first three levels are written, the NaN as null.
  demo.levels = {0.125, kNaN, 1.5, 9.0};
  demo.playing = true;
  demo.end = kDemoEndStopped;
  status.demo = demo;
  // Ids are written as signed 32-bit, so 4294967295 becomes -1; forces become whole numbers
  // (0.0625 gives 63), saturate at the 32-bit maximum, and NaN is written as 0.
  status.sent = {{7, 0.0625F}, {4294967295U, -0.0625F}, {9, 1e10F}, {10, std::nanf("")}};

  // Derived figures: late_turns_pct = 1 late of 4 turns = 25, newest_matches_pct = 2 / 3 = 66.7,
  // clamped_pct = 1 / 8 = 12.5 and recovered_pct = 1 - 0.25 / 1.0 = 75; the latency stat appears
  // as late_ms, and force latency is its 2.0625 mean alone because no write was timed.
  EXPECT_EQ(write_json(status_report(status)),
            R"({"cap":0.8,)"
            R"("demo":{"effect":"kerb","end":"stopped","id":42,"levels":[0.13,null,1.5],"playing":true,)"
            R"("step":null,"steps":3},)"
            R"("detail":null,"feel":null,"iracing":true,)"
            R"("measure":{"guess":{"clamped_pct":12.5,"made":8,"recovered_pct":75.0},)"
            R"("interval_ms":{"count":3,"jitter":2.0,"max":18.25,"mean":16.563},)"
            R"("late_ms":{"count":1,"jitter":null,"max":2.063,"mean":2.063},)"
            R"("late_turns_pct":25.0,"latency_ms":{"detail":16.0,"force":2.1},"missed":3,)"
            R"("newest_matches_pct":66.7,"samples":5.5,"spread_nm":null,"ticks":1200,)"
            R"("turn_ms":{"count":4,"jitter":0.0,"max":2.5,"mean":1.0},)"
            R"("write_ms":{"count":0,"jitter":null,"max":null,"mean":null},"writes_per_s":999.0},)"
            R"("mode":"fast","output":0.1235,"reason":null,)"
            R"("sent":[[7,63],[-1,-63],[9,2147483647],[10,0]],"state":"driving","wheel":"Wheel"})");
}

// Mode 0 and any unknown mode (mirror) give no detail estimate and no guess block; mode 1 adds the
// tick delay to both figures; mode 2 adds it to detail only and is the only mode that reports
// guesses.
TEST(StatusReport, LatencyAndPredictionFiguresFollowTheOutputMode) {
  struct Case {
    std::uint8_t mode;
    std::uint64_t latency_count;
    GuessCounters guesses;
    const char* latency;
    const char* guess;
  };
  // Base: 3 ms late plus 1 ms to write; 5/6 of a 12 ms tick adds 10 ms.
  const Case cases[] = {
      {0, 5, {4, 1, 1.0, 2.0}, R"({"detail":null,"force":4.0})", "null"},
      {1, 5, {4, 1, 1.0, 2.0}, R"({"detail":14.0,"force":14.0})", "null"},
      {2,
       5,
       {4, 1, 1.0, 2.0},
       R"({"detail":14.0,"force":4.0})",
       R"({"clamped_pct":25.0,"made":4,"recovered_pct":50.0})"},
      {2, 5, {0, 0, 0.0, 0.0}, R"({"detail":14.0,"force":4.0})", "null"},
      {2,
       5,
       {3, 0, 0.0, 0.0},
       R"({"detail":14.0,"force":4.0})",
       R"({"clamped_pct":0.0,"made":3,"recovered_pct":null})"},
      {2,
       5,
       {3, 3, 2.0, 2.0},
       R"({"detail":14.0,"force":4.0})",
       R"({"clamped_pct":100.0,"made":3,"recovered_pct":0.0})"},
      // No tick measured yet: no estimate, even with writes measured.
      {2, 0, {1, 0, 1.0, 2.0}, "null", R"({"clamped_pct":0.0,"made":1,"recovered_pct":50.0})"},
      // A mode the loop never publishes is taken for "mirror".
      {7, 5, {4, 1, 1.0, 2.0}, R"({"detail":null,"force":4.0})", "null"},
  };
  // In the guess block made is the first counter, clamped_pct the second over it, and
  // recovered_pct one minus the third over the fourth; there is no block when made is 0, and
  // recovered_pct is null when the fourth is 0.
  for (const auto& c : cases) {
    VxStatus status;
    status.state = "driving";
    status.mode = c.mode;
    status.tick_ms = 12.0;
    vxf::FeedStats feed;
    feed.latency = stat(c.latency_count, 3.0, 0.0, 3.0);
    feed.write = stat(2, 1.0, 0.0, 1.0);
    status.measure = feed;
    status.guesses = c.guesses;
    const json report = status_report(status);
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", latency count " << c.latency_count);
    EXPECT_EQ(write_json(report["measure"]["latency_ms"]), c.latency);
    EXPECT_EQ(write_json(report["measure"]["guess"]), c.guess);
    if (c.mode == 7) {
      EXPECT_EQ(report["mode"], "mirror");
    }
  }
}

// Codes 0 to 16 name reasons, and a preview end reuses those words; 17, 19 and 21 are preview-only
// ends that never read as reasons, while 20 and 255 name nothing in either.
TEST(StatusReport, ReasonAndPreviewEndWordsStayApart) {
  struct Case {
    std::uint8_t code;
    const char* reason;
    const char* end;
  };
  const Case cases[] = {
      {0, R"("no_iracing")", R"("no_iracing")"},
      {16, R"("on_track")", R"("on_track")"},
      {17, "null", R"("done")"},
      {19, "null", R"("off")"},
      {20, "null", "null"},
      {21, "null", R"("no_wheel")"},
      {255, "null", "null"},
  };
  for (const auto& c : cases) {
    VxStatus status;
    status.reason = c.code;
    status.demo = DemoStatus{};
    status.demo->end = c.code;
    const json report = status_report(status);
    EXPECT_EQ(write_json(report["reason"]), c.reason) << int(c.code);
    EXPECT_EQ(write_json(report["demo"]["end"]), c.end) << int(c.code);
  }
}

TEST(StatusReport, APreviewNeverWritesMoreLevelsThanItHolds) {
  VxStatus status;
  status.demo = DemoStatus{};
  status.demo->steps = 9;  // never published, but must not read past the four levels
  status.demo->levels = {1.0, 2.0, 3.0, 4.0};
  status.demo->step = 2;
  const json report = status_report(status);
  EXPECT_EQ(write_json(report["demo"]["levels"]), "[1.0,2.0,3.0,4.0]");
  EXPECT_EQ(report["demo"]["steps"], 9);
  EXPECT_EQ(report["demo"]["step"], 2);
}

// A single sample has no jitter, no samples give a null mean and max, and a NaN max is written as
// null while count, mean and jitter still are.
TEST(StatusReport, TimingOfNoneOneAndManySamples) {
  EXPECT_EQ(write_json(timing_json(stat(0, 0.0, 0.0, 0.0))),
            R"({"count":0,"jitter":null,"max":null,"mean":null})");
  EXPECT_EQ(write_json(timing_json(stat(1, 1.25, 0.0, 1.25))),
            R"({"count":1,"jitter":null,"max":1.25,"mean":1.25})");
  EXPECT_EQ(write_json(timing_json(stat(5, 2.0, 1.0, kNaN))),
            R"({"count":5,"jitter":0.5,"max":null,"mean":2.0})");
  EXPECT_EQ(write_json(off_report()), R"({"state":"off"})");
}

}  // namespace
}  // namespace tolvek::vx
