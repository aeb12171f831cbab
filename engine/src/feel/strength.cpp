/*
 * Learns the driving torque range and turns it into a gain, a knee zone and an over-limit
 * threshold. learn_strength runs once per tick from engine_update: it fills a decaying histogram
 * of tick torque in half-unit bins, derives peak_nm from its top share, and counts sustained
 * high-lateral corners. step_strength runs once per output substep from engine_output. It drives
 * an automatic gain toward a goal built from the learned peak, raises the gain while the previous
 * substep was over the limit, and eases a strength ratio toward its target. The zone, threshold
 * and multiplier all come from that ratio.
 */
#include "feel/strength.hpp"

#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "numeric/numeric.hpp"

namespace vxf {
namespace {

constexpr double kZoneStep = 0.09999999999999998;
constexpr double kHistDecay = 0.9998611111111111;  // 1 - 1/7200
constexpr double kTopShare = 0.020000000000000018;
constexpr std::uint64_t kLearnedSamples = 600;
constexpr std::uint64_t kStraightOnlySamples = 1800;
constexpr double kFallbackRatio = 1.5;
constexpr double kStartGainNm = 50.0;
constexpr double kMinGainNm = 5.0;
constexpr double kMaxGainNm = 150.0;
constexpr double kHoldMs = 60000.0;

bool valid(double value) noexcept { return std::isfinite(value) && value > 0.0; }

// The tick's torque: the mean of its sub-samples, else the single value.
double tick_torque(const TelemetrySnapshot& snapshot) noexcept {
  // A missing torque gives NaN, so that tick is not learned.
  const std::uint64_t count = std::min<std::uint64_t>(snapshot.torque_count, kMaxSubSamples);
  if (count > 0) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
      sum += static_cast<double>(snapshot.torque_samples[i]);
    }
    return sum / static_cast<double>(count);
  }
  if (snapshot.wheel_torque.present != 0) {
    return static_cast<double>(snapshot.wheel_torque.value);
  }
  return std::nan("");
}

bool ratio_learned(const ForceEngine& engine) noexcept {
  // The ratio counts as learned once the core gave a peak or 600 samples have been seen.
  return engine.peak_from_core || engine.hist_count >= kLearnedSamples;
}

std::optional<double> clamped_gain(double gain) noexcept {
  if (!valid(gain)) {
    return std::nullopt;
  }
  return clamp(gain, kMinGainNm, kMaxGainNm);
}

}  // namespace

double strength_fit(double ratio) noexcept {
  // This holds only where the zone would pass 16, above ratio 2.5, so the fit starts near 1: ratio
  // 5 gives 0.5.
  if (std::isfinite(ratio) && ratio > 1.5 && (ratio - 0.9) / kZoneStep > 16.0) {
    return 2.4999999999999996 / ratio;
  }
  return 1.0;
}

double strength_zone(double ratio) noexcept {
  if (!std::isfinite(ratio) || ratio <= 1.5) {
    return 6.0;
  }
  const double zone = (ratio - 0.9) / kZoneStep;
  // Ratio 2 gives 11; zone 6 at ratio 1.5 joins the lower branch.
  return zone <= 16.0 ? zone : 16.0;
}

// Zone 6 gives 1.5 and zone 16 gives 2.5, so within that range the threshold tracks the ratio.
double strength_threshold(double ratio) noexcept { return 0.9 + kZoneStep * strength_zone(ratio); }

double torque_percentile(const ForceEngine& engine) noexcept {
  const double target = kTopShare * engine.hist_total;
  double above = 0.0;
  double p = 0.0;
  // Walks from the top bin, adding weights until the top share is reached, then interpolates
  // within that bin; bin b spans torque b/2..(b+1)/2.
  for (std::size_t b = kTorqueHistBins; b-- > 0;) {
    const double weight = engine.torque_hist[b];
    if (above + weight >= target) {
      const double frac = weight == 0.0 ? 0.0 : (target - above) / weight;
      p = (static_cast<double>(b) + 1.0 - frac) * 0.5;
      break;
    }
    above += weight;
  }
  return clamp(p, 4.0, 120.0);
}

void learn_strength(ForceEngine& engine, const TelemetrySnapshot& snapshot, bool driving) noexcept {
  const double torque = tick_torque(snapshot);
  const bool added = driving && std::isfinite(torque);
  if (added) {
    for (double& weight : engine.torque_hist) {
      weight *= kHistDecay;
    }
    engine.hist_total *= kHistDecay;
    // Torque 7.3 lands in bin 14; anything at 127.5 or above shares bin 255.
    const std::size_t bin = std::min<std::size_t>(saturate_cast<std::uint32_t>(2.0 * std::abs(torque)), 255);
    engine.torque_hist[bin] += 1.0;
    engine.hist_total += 1.0;
    saturating_increment(engine.hist_count);
  }

  if (engine.hist_count >= kLearnedSamples && engine.hist_total > 0.0) {
    const double p = torque_percentile(engine);
    // The first full histogram sets the peak at once unless the core gave one.
    const bool took_tick = added || (driving && !std::isfinite(torque));
    if (took_tick && engine.hist_count == kLearnedSamples && !engine.peak_from_core) {
      engine.peak_nm = p;
    } else if (p > engine.peak_nm) {
      engine.peak_nm += (p - engine.peak_nm) / 120.0;
    } else {
      engine.peak_nm += (p - engine.peak_nm) / 600.0;
    }
  }

  const OptionalF32 lat = snapshot.lat_accel;
  if (lat.present != 0 && std::isfinite(lat.value)) {
    const double g = std::abs(static_cast<double>(lat.value)) / 9.81;
    engine.lateral_seen = true;
    // A corner is armed below 0.5 g, counted after more than 29 consecutive driving ticks at 1 g
    // or more, and re-armed only below 0.5 g.
    if (g < 0.5) {
      engine.corner_armed = true;
    }
    if (g >= 1.0 && driving) {
      saturating_increment(engine.corner_run);
    } else {
      engine.corner_run = 0;
    }
    if (engine.corner_armed && engine.corner_run > 29) {
      saturating_increment(engine.corners);
      engine.corner_armed = false;
    }
  } else {
    engine.corner_run = 0;
  }
}

bool gain_settled(const ForceEngine& engine) noexcept {
  if (!engine.auto_on) {
    return false;
  }
  if (engine.core_gain.has_value() || engine.peak_from_core) {
    return true;
  }
  // Without core data, settling needs 600 samples and more than two corners, or 1800 samples if no
  // lateral data was ever seen.
  return engine.hist_count >= kLearnedSamples &&
         (engine.corners > 2 || (!engine.lateral_seen && engine.hist_count >= kStraightOnlySamples));
}

StrengthStep step_strength(ForceEngine& engine, double max_force_nm, double cap, double substep_ms,
                           double substep_dt_ms) noexcept {
  const double m = max_force_nm;
  // Step in seconds, capped at 50 ms; a NaN step counts as 0.
  const double dts = (substep_dt_ms > 0.0 ? std::min(substep_dt_ms, 50.0) : 0.0) / 1000.0;

  double target = kFallbackRatio;
  if (valid(m) && ratio_learned(engine)) {
    target = engine.peak_nm / m / cap;
  }
  const double ratio_used = engine.strength_ratio.value_or(target);
  // The gain that plain scaling by max force and cap would amount to.
  const double scale = m * cap / strength_fit(ratio_used);

  const bool was_fresh = engine.fresh;
  engine.fresh = false;

  const bool settled = gain_settled(engine);
  // The core gain is used until the histogram is learned, then peak/0.8: a peak of 40 gives 50.
  const double goal = engine.core_gain.has_value() && engine.hist_count < kLearnedSamples
                          ? *engine.core_gain
                          : engine.peak_nm / 0.8;

  if (!engine.auto_gain.has_value()) {
    if (!engine.auto_on) {
      engine.shown_gain.reset();
    } else {
      // When the engine is not fresh, the gain starts from the plain scale so the force does not
      // jump.
      double start = settled ? goal : kStartGainNm;
      if (!was_fresh) {
        start = scale;
      }
      if (valid(scale) || was_fresh) {
        engine.gain_settling = !settled;
        engine.auto_gain = clamped_gain(start);
        engine.shown_gain = engine.auto_gain;
      } else {
        engine.shown_gain.reset();
      }
    }
  } else {
    double g = *engine.auto_gain;
    if (engine.gain_hold.has_value() && (!engine.auto_on || substep_ms > engine.gain_hold->until_ms)) {
      engine.gain_hold.reset();
    }
    if (engine.auto_on && engine.over_limit) {
      // Grows 25 % per second, about ×1.284 after 1 s, and the reached gain is held as a floor for
      // 60 s.
      g = g * std::exp(0.25 * dts);
      engine.gain_hold = GainHold{g, substep_ms + kHoldMs};
    } else {
      double aim = settled ? goal : engine.auto_on ? kStartGainNm : valid(scale) ? scale : g;
      if (engine.gain_hold.has_value()) {
        aim = std::max(aim, engine.gain_hold->gain);
      }
      if (aim > g) {
        // Rises 2 % per second; falls only while the level is below 0.3 or NaN, at 2 % per second,
        // or 10 % per second while still settling.
        g = std::min(aim, g * std::exp(0.02 * dts));
      } else if (!std::isfinite(engine.level) || std::abs(engine.level) < 0.3) {
        const double rate = engine.gain_settling && settled ? -0.1 : -0.02;
        g = std::max(aim, g * std::exp(rate * dts));
      }
    }
    if (settled && std::abs(g / goal - 1.0) < 0.005) {
      engine.gain_settling = false;
    }
    // The gain is kept within its clamp range, so it can only ever meet a
    // plain scale outside that range at the range's edge.
    const bool handed_back =
        !engine.auto_on && valid(scale) && std::abs(g / clamp(scale, kMinGainNm, kMaxGainNm) - 1.0) <= 0.005;
    if (handed_back) {
      engine.auto_gain.reset();
      engine.shown_gain.reset();
      engine.gain_settling = false;
    } else {
      engine.auto_gain = clamped_gain(g);
      engine.shown_gain = engine.auto_gain;
    }
  }

  if (engine.auto_gain.has_value()) {
    target = ratio_learned(engine) ? engine.peak_nm / *engine.auto_gain : kFallbackRatio;
  }

  if (engine.strength_ratio.has_value()) {
    double& r = *engine.strength_ratio;
    // The ratio eases up over about 720 calls and down over about 3600.
    r += target > r ? (target - r) / 720.0 : (target - r) / 3600.0;
  } else {
    engine.strength_ratio = target;
  }
  engine.max_force_nm = m;

  const double r = *engine.strength_ratio;
  StrengthStep step;
  step.zone = strength_zone(r);
  step.threshold = strength_threshold(r);
  // With an auto gain the multiplier maps max force onto that gain; otherwise it is fit/cap.
  step.multiplier = engine.auto_gain.has_value() ? m / *engine.auto_gain : strength_fit(r) / cap;
  return step;
}

}  // namespace vxf
