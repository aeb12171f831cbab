/*
 * Turns a private copy of the loop's published status into the JSON report. status_report decodes
 * the mode byte once and passes it down, so the "mode" word, the latency estimate and the guess
 * block all agree on one mode. Absent parts become null, texts are cut to their character limits,
 * reals are rounded to fixed decimals, and sent ticks become pairs of tick number and thousandths
 * of output.
 */
#include "vx_force/report/status_report.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/json_writer.hpp"
#include "base/text_cut.hpp"
#include "demo/effect_kind.hpp"
#include "texture/output_mode.hpp"
#include "vx_force/report/feel_json.hpp"

namespace tolvek::vx {

namespace {

using nlohmann::json;

// A mode the loop never publishes reads as the default, "mirror".
vxf::OutputMode output_mode(std::uint8_t code) {
  // Codes 0..2 are cast straight to the enum, so they rely on OutputMode keeping those values; a
  // code of 7, for example, reads as mirror.
  return code <= 2 ? static_cast<vxf::OutputMode>(code) : vxf::OutputMode::kMirror;
}

// Mirror falls through to the final return, and so does any value outside the enum.
std::string_view mode_word(vxf::OutputMode mode) {
  switch (mode) {
    case vxf::OutputMode::kHz360:
      return "hz360";
    case vxf::OutputMode::kFast:
      return "fast";
    case vxf::OutputMode::kMirror:
      break;
  }
  return "mirror";
}

json word_or_null(std::optional<std::string_view> word) { return word ? json(*word) : json(nullptr); }

json cut_text(const std::optional<std::string>& text, std::size_t max_chars) {
  if (!text) return nullptr;
  return std::string(cut_to_chars(*text, max_chars));
}

// There is no guard against a zero whole, so every caller checks its count first; for example, 3
// of 200 at 1 decimal gives 1.5.
json ratio_percent(double part, double whole, int decimals) {
  return rounded_real(100.0 * part / whole, decimals);
}

json mean_or_null(const vxf::RunningStat& stat, int decimals) {
  return stat.count == 0 ? json(nullptr) : rounded_real(stat.mean, decimals);
}

// The estimated delay of the main force and of the detail played from the
// sub-samples; in "hz360" both wait on average 5/6 of a tick for their sample.
json latency_json(const vxf::FeedStats& stats, vxf::OutputMode mode, double tick_ms) {
  // Example: a latency mean of 2.0 and a write mean of 0.5 with a 16.667 ms tick give base 2.5 and
  // with_samples 2.5 + 13.889 ≈ 16.4. hz360 reports 16.4 twice, fast reports 2.5 and 16.4, and
  // mirror reports 2.5 with a null detail.
  if (stats.latency.count == 0) return nullptr;
  const double base = stats.latency.mean + (stats.write.count > 0 ? stats.write.mean : 0.0);
  const double with_samples = base + 5.0 / 6.0 * tick_ms;
  switch (mode) {
    case vxf::OutputMode::kHz360:
      return json{{"force", rounded_real(with_samples, 1)}, {"detail", rounded_real(with_samples, 1)}};
    case vxf::OutputMode::kFast:
      return json{{"force", rounded_real(base, 1)}, {"detail", rounded_real(with_samples, 1)}};
    case vxf::OutputMode::kMirror:
      break;
  }
  return json{{"force", rounded_real(base, 1)}, {"detail", nullptr}};
}

json guess_json(const GuessCounters& guesses, vxf::OutputMode mode) {
  // recovered_pct is the share of the hold-last-sample error that the predictions removed; for
  // example, a miss_sum of 2 against a step_sum of 8 gives 75.
  if (mode != vxf::OutputMode::kFast || guesses.checked == 0) return nullptr;
  return json{
      {"made", guesses.checked},
      {"clamped_pct",
       ratio_percent(static_cast<double>(guesses.clamped), static_cast<double>(guesses.checked), 1)},
      {"recovered_pct", guesses.step_sum > 0.0
                            ? rounded_real(100.0 * (1.0 - guesses.miss_sum / guesses.step_sum), 0)
                            : json(nullptr)},
  };
}

json measure_json(const vxf::FeedStats& stats, vxf::OutputMode mode, double tick_ms,
                  const GuessCounters& guesses) {
  const json latency = latency_json(stats, mode, tick_ms);
  return json{
      {"ticks", stats.ticks},
      {"missed", stats.missed},
      {"interval_ms", timing_json(stats.interval)},
      {"late_ms", timing_json(stats.latency)},
      {"turn_ms", timing_json(stats.turn)},
      {"late_turns_pct", stats.turn.count == 0 ? json(nullptr)
                                               : ratio_percent(static_cast<double>(stats.late_turns),
                                                               static_cast<double>(stats.turn.count), 2)},
      {"samples", mean_or_null(stats.samples, 2)},
      {"newest_matches_pct", stats.compared == 0 ? json(nullptr)
                                                 : ratio_percent(static_cast<double>(stats.matches),
                                                                 static_cast<double>(stats.compared), 1)},
      {"spread_nm", mean_or_null(stats.spread, 3)},
      {"write_ms", timing_json(stats.write)},
      {"writes_per_s", stats.writes_per_s ? rounded_real(*stats.writes_per_s, 0) : json(nullptr)},
      {"latency_ms", latency},
      {"guess", guess_json(guesses, mode)},
  };
}

json demo_json(const DemoStatus& demo) {
  // A record never holds more than four levels; a larger count is not trusted.
  const std::size_t steps = demo.steps < demo.levels.size() ? demo.steps : demo.levels.size();
  json levels = json::array();
  for (std::size_t i = 0; i < steps; ++i) levels.push_back(rounded_real(demo.levels[i], 2));
  // A demo that has not ended (255) maps to a null "end" through demo_end_word.
  return json{
      {"id", demo.id},
      {"effect", vxf::effect_kind_name(static_cast<vxf::EffectKind>(demo.effect))},
      {"step", demo.step ? json(*demo.step) : json(nullptr)},
      {"steps", demo.steps},
      {"levels", std::move(levels)},
      {"playing", demo.playing},
      {"end", word_or_null(demo_end_word(demo.end))},
  };
}

// Thousandths of the force, saturated to 32 bits; NaN counts as 0.
std::int32_t sent_milli(float force) {
  // The value is rounded before the checks, so 0.0005 becomes 1. The bounds are compared in double
  // before the int32 cast; for example, a force of 3e6 gives 3e9 and saturates to the int32
  // maximum.
  const double milli = std::round(static_cast<double>(force) * 1000.0);
  if (std::isnan(milli)) return 0;
  if (milli >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (milli <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(milli);
}

json sent_json(const std::vector<SentTick>& sent) {
  json out = json::array();
  for (const auto& entry : sent) {
    out.push_back(json::array({static_cast<std::int32_t>(entry.tick), sent_milli(entry.output)}));
  }
  return out;
}

}  // namespace

// Jitter is sqrt(m2 / (count - 1)), so it needs two samples; for example, an m2 of 8 over 5
// samples gives sqrt(2) ≈ 1.414.
json timing_json(const vxf::RunningStat& stat) {
  return json{
      {"count", stat.count},
      {"mean", mean_or_null(stat, 3)},
      {"jitter", stat.count < 2 ? json(nullptr)
                                : rounded_real(std::sqrt(stat.m2 / static_cast<double>(stat.count - 1)), 3)},
      {"max", stat.count == 0 ? json(nullptr) : rounded_real(stat.max, 3)},
  };
}

json status_report(const VxStatus& status) {
  const vxf::OutputMode mode = output_mode(status.mode);
  // The feel block gets the car name beside the snapshot, and "sent" is always an array, empty
  // when no ticks were kept.
  return json{
      {"state", status.state},
      {"mode", mode_word(mode)},
      {"reason", word_or_null(ffb_status_word(status.reason))},
      {"detail", cut_text(status.detail, kDetailMaxChars)},
      {"output", rounded_real(status.output, 4)},
      {"cap", rounded_real(status.cap, 3)},
      {"iracing", status.iracing},
      {"wheel", cut_text(status.wheel, kWheelNameMaxChars)},
      {"measure",
       status.measure ? measure_json(*status.measure, mode, status.tick_ms, status.guesses) : json(nullptr)},
      {"feel", status.feel ? feel_json(status.car, *status.feel) : json(nullptr)},
      {"demo", status.demo ? demo_json(*status.demo) : json(nullptr)},
      {"sent", sent_json(status.sent)},
  };
}

json off_report() { return json{{"state", "off"}}; }

}  // namespace tolvek::vx
