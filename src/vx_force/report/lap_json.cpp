/*
 * Builds a lap's JSON from its LapStats. Counts go out as they are, reals are rounded to fixed
 * decimals, and ratios become percentages that are null when the whole is 0. The output figures
 * sit under stats, with per-zone counters as plain arrays and the torque histogram trimmed of
 * trailing empty bins.
 */
#include "vx_force/report/lap_json.hpp"

#include <cstdint>

#include "base/json_writer.hpp"

namespace tolvek::vx {

namespace {

using nlohmann::json;

// 100 × part / whole to `decimals`; null for an empty whole.
json percent(std::uint64_t part, std::uint64_t whole, int decimals) {
  if (whole == 0) return nullptr;
  // For example, 3 clipped of 400 samples gives 0.75 at two decimals.
  return rounded_real(100.0 * static_cast<double>(part) / static_cast<double>(whole), decimals);
}

template <class Counters>
json all_of(const Counters& counters) {
  json out = json::array();
  // Each counter is widened to an unsigned 64-bit value before it goes in, whatever its type in
  // the counters.
  for (const auto counter : counters) out.push_back(static_cast<std::uint64_t>(counter));
  return out;
}

// Bins 0 up to the last non-zero one; trailing zero bins say nothing.
json trimmed_histogram(const std::array<std::uint32_t, vxf::kTorqueBins>& bins) {
  std::size_t end = bins.size();
  while (end > 0 && bins[end - 1] == 0) --end;
  json out = json::array();
  for (std::size_t i = 0; i < end; ++i) out.push_back(bins[i]);
  return out;
}

json output_stats(const vxf::LapStats& lap) {
  return json{
      {"samples", lap.steps},
      {"seconds", rounded_real(lap.seconds, 2)},
      {"clipped", lap.clipped_steps},
      {"clipped_s", rounded_real(lap.clipped_s, 2)},
      {"knee", lap.knee_steps},
      {"knee_s", rounded_real(lap.knee_s, 2)},
      {"peak", rounded_real(lap.peak, 4)},
      {"mean", lap.steps == 0 ? json(nullptr) : rounded_real(lap.sum / static_cast<double>(lap.steps), 4)},
      {"iracing_peak_nm", rounded_real(lap.iracing_peak_nm, 1)},
      {"torque_bin_nm", 1.0},
      {"torque", trimmed_histogram(lap.torque_bins)},
      {"cap", rounded_real(lap.cap, 3)},
      {"strength_nm", rounded_real(lap.max_force_nm, 1)},
      {"zones",
       {
           {"samples", all_of(lap.bin_steps)},
           {"clipped", all_of(lap.bin_clipped)},
           {"knee", all_of(lap.bin_knee)},
           {"front", all_of(lap.bin_front)},
           {"rear", all_of(lap.bin_rear)},
           {"impacts", all_of(lap.bin_impacts)},
       }},
  };
}

}  // namespace

json lap_json(const vxf::LapStats& lap) {
  return json{
      {"lap", lap.has_lap != 0 ? json(lap.lap) : json(nullptr)},
      {"clip_pct", percent(lap.clipped, lap.samples, 2)},
      {"unscaled_clip_pct", percent(lap.unscaled, lap.samples, 1)},
      {"strikes", lap.strikes},
      {"kerb_s", rounded_real(lap.kerb_s, 1)},
      {"grip_s", rounded_real(lap.grip_s, 1)},
      {"grip_times", lap.grip_times},
      {"rear_s", rounded_real(lap.rear_s, 1)},
      {"rear_times", lap.rear_times},
      {"reserve_s", rounded_real(lap.reserve_s, 1)},
      {"reserve_times", lap.reserve_times},
      {"abs_s", rounded_real(lap.abs_s, 1)},
      {"off_s", rounded_real(lap.off_s, 1)},
      {"impacts", lap.impacts},
      {"stats", output_stats(lap)},
      {"snaps", lap.slips},
      {"car",
       {
           {"lockups", lap.lockups},
           {"lock_s", rounded_real(lap.lock_s, 1)},
           {"spins", lap.spins},
           {"spin_s", rounded_real(lap.spin_s, 1)},
           {"shifts", lap.shifts},
           {"limiter_s", rounded_real(lap.limiter_s, 1)},
           {"bumps", lap.bumps},
       }},
      {"cues",
       {
           {"played", all_of(lap.cues_played)},
           {"missed", all_of(lap.cues_missed)},
           {"good", all_of(lap.cues_good)},
       }},
  };
}

}  // namespace tolvek::vx
