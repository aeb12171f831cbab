/*
 * Times two JSON paths of the control side: writing a status report from a filled-in driving
 * status, and reading a settings answer into VxSettings. busy_lap and driving_status build one
 * status with its laps, bins, cue levels, sent ticks and feed statistics filled, so the written
 * body is large. BM_WriteStatusReport turns that same status into a report and JSON text each
 * iteration and reports the average body size. BM_ReadSettingsAnswer parses one fixed answer
 * holding 32 corners each iteration and counts the bytes it parses.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "vx_force/control/vx_settings_answer.hpp"
#include "vx_force/report/status_report.hpp"

namespace tolvek::vx {
namespace {

// Lap stats with non-zero counters and every bin array filled from the seed and the index, so the
// report writes real numbers rather than zeros; seeds 1 and 2 give the two laps different values.
vxf::LapStats busy_lap(std::uint32_t seed) {
  vxf::LapStats lap;
  lap.has_lap = 1;
  lap.lap = static_cast<std::int32_t>(seed);
  lap.samples = 30000 + seed;
  lap.clipped = 120;
  lap.unscaled = 40;
  lap.steps = 30000;
  lap.sum = 9000.123;
  lap.peak = 0.987654;
  for (std::size_t i = 0; i < lap.torque_bins.size(); ++i) lap.torque_bins[i] = 100 + seed + i;
  for (std::size_t i = 0; i < lap.bin_steps.size(); ++i) {
    lap.bin_steps[i] = 3000 + i;
    lap.bin_clipped[i] = i;
    lap.bin_knee[i] = 2 * i;
    lap.bin_front[i] = static_cast<std::uint8_t>(i);
    lap.bin_rear[i] = static_cast<std::uint8_t>(i / 2);
    lap.bin_impacts[i] = static_cast<std::uint8_t>(i % 3);
  }
  return lap;
}

// What the loop publishes while driving with a preview ended and two laps.
VxStatus driving_status() {
  VxStatus status;
  status.state = loop_state_label(LoopState::driving);
  status.mode = 2;
  status.output = 0.3456789;
  status.cap = 0.8;
  status.tick_ms = kDefaultTickMs;
  status.iracing = true;
  status.wheel = "A direct-drive wheel base";
  status.car = "A sports car";
  vxf::FeedStats feed;
  for (int i = 0; i < 1000; ++i) {
    feed.interval.add(16.6 + (i % 7) * 0.01);
    feed.latency.add(1.2 + (i % 5) * 0.1);
    feed.turn.add(1.0 + (i % 3) * 0.01);
    feed.write.add(0.08);
    feed.samples.add(6.0);
    feed.spread.add(0.3);
  }
  feed.writes_per_s = 412.3;
  feed.compared = 1000;
  feed.matches = 998;
  status.measure = feed;
  FeelSnapshot feel;
  feel.this_lap = busy_lap(1);
  feel.last_lap = busy_lap(2);
  for (std::size_t i = 0; i < feel.cue_levels.size(); ++i) feel.cue_levels[i] = CueLevel{int(i), {1, 2, 3}};
  status.feel = feel;
  status.demo = DemoStatus{};
  // kMaxSentTicks sent entries, ticks from 1000 upward with outputs rising by 0.001 from 0.25.
  for (std::uint32_t i = 0; i < kMaxSentTicks; ++i) status.sent.push_back({1000 + i, 0.25F + 0.001F * i});
  status.guesses = {900, 12, 3.5, 11.0};
  return status;
}

void BM_WriteStatusReport(benchmark::State& state) {
  const VxStatus status = driving_status();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The timed work includes clone_status as well as status_report and write_json, because the
    // report is built from the clone each iteration.
    const std::string body = write_json(nlohmann::json{{"report", status_report(clone_status(status))}});
    bytes += body.size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Total bytes over iterations: with the same status every time, this is the length of one body.
  state.counters["body_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WriteStatusReport);

void BM_ReadSettingsAnswer(benchmark::State& state) {
  std::string corners;
  for (int i = 0; i < 32; ++i) {
    // A comma goes before every corner but the first; corner 2, for example, runs from_m 200 to
    // to_m 280.
    corners += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"from_m":)" +
               std::to_string(100 * i) + R"(,"to_m":)" + std::to_string(100 * i + 80) +
               R"(,"brake_m":10,"gas_m":50,"min_m":40,"min_mps":30.5})";
  }
  const std::string text =
      R"({"run":true,"drive":true,"cap":0.8,"mode":"fast","auto":true,"detail":1.2,"corner_bumps":0.4,)"
      R"("car":"A sports car","peak_nm":22.5,"gain_nm":18,"textures":{"kerb":1,"grip":1,"rear":1,)"
      R"("reserve":0.6,"abs":1,"engine":0.3,"level":"normal"},"assists":{"impact":true,"power":0.2,)"
      R"("damping":0.1,"slip":1},"cues":{"length_m":5000,"strength":1,"brake":true,"gas":true,)"
      R"("reward":true,"corners":[)" +
      corners +
      R"(]},"car_effects":{"lockup":1,"spin":1,"shift":1,"limiter":1,"bumps":1},)"
      R"("redline_rpm":7300,"demo":{"id":3,"effect":"kerb","levels":[0.5,1,1.5,2]}})";
  for (auto _ : state) {
    auto document = read_json<nlohmann::json>(text);
    VxSettings settings = read_vx_settings(document.value());
    benchmark::DoNotOptimize(settings);
  }
  // The same text is parsed each iteration, so bytes processed is iterations times its length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSettingsAnswer);

}  // namespace
}  // namespace tolvek::vx
