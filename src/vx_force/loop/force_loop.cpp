/*
 * Runs the wheel's force loop on the calling thread. One ForceLoop sets up a timer, a hidden
 * window, a tick-stamp thread, a watchdog thread and the engine, then turns until asked to stop
 * with no wheel held, or until a failure. Each turn sleeps to the next 1 ms grid point or an
 * earlier 360 Hz sub-step, refreshes the heartbeat, answers a stall and reads the shared controls;
 * every 100 ms it also takes settings and preview requests, and then reads the newest telemetry.
 * decide() sets output and state; write_force() sends the output to a held wheel, account_sent()
 * averages it per telemetry tick, and publish() swaps a full status into the shared object every
 * 250 ms.
 */
#include "vx_force/loop/force_loop.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "demo/demo.hpp"
#include "engine/engine.hpp"
#include "numeric/numeric.hpp"
#include "stats/torque_ratio.hpp"
#include "stats/trend_filter.hpp"
#include "vx_force/iracing/irsdk_reader_thread.hpp"
#include "vx_force/iracing/telemetry_reader.hpp"
#include "vx_force/loop/feel_figures.hpp"
#include "vx_force/loop/loop_settings.hpp"
#include "vx_force/loop/output_shaping.hpp"
#include "vx_force/loop/preview_request.hpp"
#include "vx_force/loop/status_chain.hpp"
#include "vx_force/loop/undo_steps.hpp"
#include "vx_force/loop/write_rule.hpp"
#include "vx_force/timing/sleep_until.hpp"
#include "vx_force/wheel/force_watchdog.hpp"
#include "vx_force/wheel/take_wheel.hpp"
#include "vx_force/wheel/wheel_loss.hpp"

namespace tolvek::vx {

namespace {

// The regular grid step; deadline_ms_ advances by this much on each regular wake.
constexpr double kTurnMs = 1.0;
// When a wake is more than 5 ms behind its grid point, the grid restarts from the present instead
// of running a burst of catch-up turns.
constexpr double kFallBehindMs = 5.0;
// Wake intervals longer than this count as late turns in the feed figures.
constexpr double kLateTurnMs = 2.0;
constexpr double kSettingsEveryMs = 100.0;
constexpr double kPublishEveryMs = 250.0;
constexpr double kPreviewWheelWaitMs = 3000.0;
// Absorbs rounding, so a time lying exactly on a sub-step boundary counts as that sub-step rather
// than the one before.
constexpr double kSubStepEpsilon = 0.000001;
// Bounds the sub-step count so later arithmetic and casts stay finite even after a long gap since
// the tick.
constexpr double kMostSubSteps = 1000000.0;
// Sub-steps closer than this are left to the 1 ms grid, whatever tick rate the
// simulator claims: the grid's 1,000 turns a second and at most 400 sub-step
// wakes stay within what the loop can honour. At 60 Hz they are 2.78 ms apart.
constexpr double kClosestSubStepMs = 2.5;
// A telemetry maximum force below 0.5 Nm is ignored; decide() then skips the trend update and
// sends the mode input unchanged.
constexpr double kSmallestMaxForceNm = 0.5;
// Bound on the trend term that fast mode adds to the last value, in either direction.
constexpr double kFastStepBound = 0.05;

constexpr std::uint8_t reason_code(FfbStatus status) { return code_of(status); }

// Any mode other than 1 or 2 is named "mirror", matching follow_mode(), which treats values above
// 2 as 0.
const char* mode_name(std::uint8_t mode) {
  switch (mode) {
    case 1:
      return "hz360";
    case 2:
      return "fast";
    default:
      return "mirror";
  }
}

// The 360 Hz sub-step that `now` falls in, counted from a tick's time.
double sub_step(double now, double tick_ms, double period_ms) {
  // Times before the tick count as sub-step 0. Example: tick at 100 ms, period 16.67 ms (60 Hz),
  // so steps are 2.78 ms apart; now = 106 gives 6/2.78 = 2.16, i.e. sub-step 2.
  const double k = std::floor(std::max(now - tick_ms, 0.0) / (period_ms / 6.0) + kSubStepEpsilon);
  return std::min(k, kMostSubSteps);
}

// Empty when the field is absent, non-finite or below kSmallestMaxForceNm.
std::optional<double> usable_max_force(const vxf::TelemetrySnapshot& snapshot) {
  if (snapshot.max_force_nm.present == 0) return std::nullopt;
  const double value = snapshot.max_force_nm.value;
  if (!std::isfinite(value) || value < kSmallestMaxForceNm) return std::nullopt;
  return value;
}

// `reason` is read by publish() only for the waiting state.
struct TurnOutcome {
  LoopState state = LoopState::measuring;
  std::uint8_t reason = kNoReason;
};

// Collects the outputs of the driving turns that share one telemetry tick, so that tick's average
// can be stored once the tick changes.
struct SentAccumulator {
  std::uint32_t tick = 0;
  double sum = 0.0;
  std::uint32_t count = 0;
  bool open = false;
};

class ForceLoop {
 public:
  // shared_ refers into the object held by shared_handle_, which is declared first, so the
  // reference is bound after ownership is taken. `services` must outlive the loop, since only a
  // reference is kept.
  ForceLoop(std::shared_ptr<VxShared> shared, const LoopServices& services)
      : shared_handle_(std::move(shared)),
        shared_(*shared_handle_),
        services_(services),
        clock_(*services.force.clock),
        reader_(*services.force.shared_objects, services.force.irsdk_names.memory) {}

  // These undo steps are pushed only after set_up() succeeds, so they cover the reader, engine,
  // wheel and sent records only once all of set-up's own resources exist.
  std::optional<LoopError> run() {
    UndoSteps undo;
    if (std::optional<LoopError> failed = set_up(undo)) return failed;
    undo.push([this] { reader_.close(); });
    undo.push([this] {
      engine_.reset();
      preview_.reset();
    });
    undo.push([this] {
      // The shared device and `wheel_held` are cleared by the loop's thread.
      if (wheel_) wheel_->release();
      wheel_.reset();
    });
    undo.push([this] {
      sent_.clear();
      events_ = EventTimes{};
      kept_detail_.reset();
    });
    // Ends only through an error from turn() or finished_, which turn() sets.
    while (true) {
      if (std::optional<LoopError> failed = turn()) return failed;
      if (finished_) return std::nullopt;
    }
  }

 private:
  // ---- Set-up ----

  std::optional<LoopError> set_up(UndoSteps& undo) {
    // Each grant is followed at once by its undo step, so a failure later in set-up still gives it
    // back; when real-time scheduling is refused, a raised thread priority is used instead, with
    // no undo step.
    LoopTuning& tuning = *services_.tuning;
    if (tuning.begin_timer_period()) undo.push([&tuning] { tuning.end_timer_period(); });
    tuning.keep_timer_resolution_in_background();
    if (tuning.use_realtime_scheduling()) {
      undo.push([&tuning] { tuning.revert_realtime_scheduling(); });
    } else {
      tuning.raise_thread_priority();
    }

    // A missing timer factory leaves timer_ null; sleeping then runs without a timer, and the log
    // line says false.
    if (services_.force.make_timer) timer_ = services_.force.make_timer();
    undo.push([this] {
      window_.reset();
      timer_.reset();
    });
    Result<std::unique_ptr<HiddenWindow>> window = services_.force.windows->create();
    if (!window) return LoopError{FfbStatus::setup, "window: " + window.error()};
    window_ = std::move(window).value();
    log_line(std::string("ZU Viziz: loop every 1 ms, high-resolution timer ") +
             (timer_ != nullptr ? "true" : "false"));

    // One stop flag serves both companion threads; the undo step sets it so both can end, after
    // dropping the loop's hold on the stamp.
    companion_stop_ = make_companion_stop();
    stamp_ = std::make_shared<Guarded<TickStamp>>();
    undo.push([this] {
      stamp_.reset();
      companion_stop_->store(true);
    });
    StampThreadServices stamp_services{services_.force.shared_objects, services_.force.clock,
                                       services_.force.irsdk_names};
    // The thread gets its own shared pointers to the stamp and stop flag and a copy of the
    // services, so it does not depend on this object's lifetime.
    Result<Unit> stamps = services_.start_companion(
        kStampThreadName, [stamp = stamp_, stop = companion_stop_, stamp_services]() mutable {
          irsdk_reader_thread(std::move(stamp), std::move(stop), std::move(stamp_services));
        });
    if (!stamps) return LoopError{FfbStatus::setup, stamps.error()};
    // A failure here comes after the stamp thread has started; the undo step above still sets the
    // stop flag for it.
    Result<Unit> watchdog = services_.start_companion(
        kWatchdogThreadName,
        [stop = companion_stop_, shared = shared_handle_, clock = services_.force.clock]() mutable {
          force_watchdog_thread(std::move(stop), std::move(shared), std::move(clock));
        });
    if (!watchdog) return LoopError{FfbStatus::setup, watchdog.error()};

    // Deadline and last wake start at the present, so the first regular turn comes 1 ms after
    // set-up.
    engine_ = std::make_unique<vxf::ForceEngine>(vxf::new_engine());
    cap_ = std::min(shared_.cap_milli.load() / 1000.0, 1.0);
    const double now = clock_.now_ms();
    deadline_ms_ = now;
    last_wake_ms_ = now;
    return std::nullopt;
  }

  // ---- One turn ----

  std::optional<LoopError> turn() {
    // The heartbeat is stored straight after waking, before any work in the turn that could take
    // time.
    double now = wait_for_turn();
    shared_.heartbeat_us.store(heartbeat_us_of(now));
    window_->pump_messages();
    // A stall can end the loop; in that case nothing else in the turn runs.
    if (std::optional<LoopError> failed = answer_stall(now)) return failed;

    // A stop does not end the loop at once: decide() ramps the output down and lets go of the
    // wheel, and only then does finished_ get set below.
    stop_requested_ = !shared_.run.load() || shared_.stop.load();
    cap_ = std::min(shared_.cap_milli.load() / 1000.0, 1.0);
    // Detail is held to 0.25..2.0, e.g. 3000 milli gives 2.0; corner bumps are capped at 1.0.
    engine_->detail = std::clamp(shared_.detail_milli.load() / 1000.0, 0.25, 2.0);
    engine_->corner_bumps = std::min(shared_.corner_bumps_milli.load() / 1000.0, 1.0);
    follow_mode();

    // last_settings_ms_ starts at the lowest double, so the first turn always refreshes.
    const bool settings = now - last_settings_ms_ >= kSettingsEveryMs;
    if (settings) {
      refresh_settings();
      take_preview_request();
      last_settings_ms_ = now;
    }

    reader_.read(now, feed_, stamp_.get());
    const bool has_snapshot = reader_.snapshot().has_value();
    // When telemetry appears or disappears, the feed figures start over, so figures from the two
    // states are not mixed.
    if (has_snapshot != had_snapshot_) feed_ = vxf::FeedStats{};
    had_snapshot_ = has_snapshot;

    // The output is decided on every turn, but written only while a wheel is held; sent accounting
    // follows the write so it sees an outcome the write may have changed to waiting.
    TurnOutcome outcome = decide(now);
    std::optional<std::int32_t> written;
    if (wheel_.has_value()) {
      if (std::optional<LoopError> failed = write_force(now, outcome, written)) return failed;
    }
    account_sent(outcome);

    const bool publishes = now - last_publish_ms_ >= kPublishEveryMs;
    if (publishes) {
      publish(now, outcome);
      last_publish_ms_ = now;
    }
    // Optional per-turn trace hook; it gets the write only if one was made this turn.
    if (services_.on_turn) {
      const auto& snapshot = reader_.snapshot();
      services_.on_turn(
          TurnTrace{now, regular_wake_, outcome.state, output_, written,
                    snapshot ? std::optional<std::uint32_t>(snapshot->tick_count) : std::nullopt,
                    trend_.turn_input, settings, publishes});
    }
    // Finishing waits until the wheel is let go, so a stop request keeps turning while the output
    // ramps to zero.
    if (stop_requested_ && !wheel_.has_value()) finished_ = true;
    return std::nullopt;
  }

  // Sleeps to the next point of the 1 ms grid, or to an earlier 360 Hz
  // sub-step while one is due; returns the time of waking.
  double wait_for_turn() {
    // A sub-step earlier than the next grid point wins; that wake leaves the grid deadline and
    // turn statistics untouched. Example: deadline 100, next 101, target 100.6 gives a sleep to
    // 100.6 and the grid still waits for 101.
    double next = deadline_ms_ + kTurnMs;
    const std::optional<double> target = sub_step_target(clock_.now_ms());
    if (target && next > *target) {
      sleep_until(clock_, timer_.get(), *target);
      regular_wake_ = false;
      return clock_.now_ms();
    }
    const double before = clock_.now_ms();
    // Example: next 101, but the clock already reads 108; 7 > 5, so next becomes 109.
    if (before - next > kFallBehindMs) next = before + kTurnMs;
    sleep_until(clock_, timer_.get(), next);
    const double now = clock_.now_ms();
    const double interval = now - last_wake_ms_;
    if (std::isfinite(interval)) {
      feed_.turn.add(interval);
      if (interval > kLateTurnMs) vxf::saturating_increment(feed_.late_turns);
    }
    deadline_ms_ = next;
    last_wake_ms_ = now;
    regular_wake_ = true;
    return now;
  }

  // A target only ever lies ahead: one at or before `now` would be slept to
  // at once, and since the step it names never moves, the loop would spin.
  std::optional<double> sub_step_target(double now) const {
    // A target at or before now would be slept to at once, and since the step it names never
    // moves, the loop would spin; such targets are dropped.
    const std::optional<double> target = due_sub_step(now);
    if (!target || !(*target > now)) return std::nullopt;
    return target;
  }

  std::optional<double> due_sub_step(double now) const {
    // Preview step k is due at its start time plus k whole preview steps.
    if (preview_ && preview_->end == vxf::kDemoPlaying) {
      // The preview's steps advance only while it plays: begun, a wheel held
      // and a cap to play within.
      const bool plays = preview_->started_ms && wheel_.has_value() && std::isfinite(cap_) && cap_ > 0.0;
      if (!plays) return std::nullopt;
      return *preview_->started_ms + static_cast<double>(preview_->played_steps) * vxf::kDemoStepMs;
    }
    // Driving sub-steps need a driven output and a tick stamp from the engine.
    if (!driving_flag_ || !engine_->update_stamp) return std::nullopt;
    const double t0 = engine_->update_stamp->tick_ms;
    const double period = engine_->tick_period_ms;
    // The negated test also rejects a NaN period. Example: 60 Hz gives 2.78 ms steps, which are
    // used; 120 Hz gives 1.39 ms, which is left to the grid.
    if (!(period / 6.0 >= kClosestSubStepMs)) return std::nullopt;
    // The start of the sub-step after the one now falls in, i.e. t0 + period*(k+1)/6.
    return t0 + period * (sub_step(now, t0, period) + 1.0) / 6.0;
  }

  // Lets go of the wheel and clears the flag. Once the event count reaches
  // EventTimes::kEventsBeforeEnd, the loop ends; before that, the wheel is taken again after
  // kTakeIntervalMs, and the message is kept for the status.
  std::optional<LoopError> answer_stall(double now) {
    if (!shared_.stuck.load()) return std::nullopt;
    if (wheel_) release_wheel(shared_, wheel_);
    shared_.stuck.store(false);
    if (events_.add(now) >= EventTimes::kEventsBeforeEnd) return LoopError{FfbStatus::stall, kStallMessage};
    log_line("ZU Viziz: loop stuck, wheel let go; taking it again");
    next_take_ms_ = now + kTakeIntervalMs;
    keep(FfbStatus::stall, kStallMessage);
    return std::nullopt;
  }

  // The detail is published only while the waiting reason equals kept_reason_.
  void keep(FfbStatus reason, std::string message) {
    kept_reason_ = reason_code(reason);
    kept_detail_ = std::move(message);
  }

  // The trend filter gets the mode on every turn; only a change clears the write figures and is
  // logged.
  void follow_mode() {
    std::uint8_t wanted = shared_.mode.load();
    if (wanted > 2) wanted = 0;
    vxf::set_trend_mode(trend_, wanted);
    if (wanted == mode_) return;
    clear_write_figures(feed_);
    log_line(std::string("ZU Viziz: mode ") + mode_name(wanted));
    mode_ = wanted;
  }

  void refresh_settings() {
    refresh_engine_settings(shared_, *engine_);
    if (std::optional<std::string> line = rebuild_for_car(shared_, *engine_, car_)) log_line(*line);
  }

  // ---- Previews ----

  void take_preview_request() {
    // The request is copied out under the lock. A stop applies only to the preview with the same
    // id, and a repeated id is ignored. preview_seen_ lets the very first request through whatever
    // its id.
    const std::optional<DemoRequest> request = *shared_.demo.lock();
    if (!request) return;
    if (request->stop) {
      if (preview_ && preview_->id == request->id) preview_->stop = true;
      return;
    }
    if (preview_seen_ && request->id == last_preview_id_) return;
    last_preview_id_ = request->id;
    preview_seen_ = true;
    const std::optional<vxf::EffectKind> kind = vxf::effect_kind_from_name(request->effect);
    // The id is already recorded, so a request with an unknown effect name is not retried.
    if (!kind) return;
    const vxf::FeelPreset preset = shared_.textures.lock()->preset;
    vxf::DemoState next = start_preview(*request, *kind, preset);
    // A preview replaced while still playing is recorded as stopped.
    if (preview_) {
      const std::uint8_t end = preview_->end == vxf::kDemoPlaying ? kDemoEndStopped : preview_->end;
      last_preview_ = final_preview_status(*preview_, end);
    }
    preview_ = std::move(next);
    log_line("ZU Viziz: demo " + std::to_string(request->id) + " (" +
             std::string(vxf::effect_kind_name(*kind)) + ")");
  }

  // Checks run in this order: drive not allowed, stop asked, stale telemetry, live on track (not
  // replay, not garage), simulator force feedback unknown or on, then the full length played.
  std::uint8_t preview_end_test(double now, bool allowed) const {
    const vxf::DemoState& p = *preview_;
    if (!allowed) return kDemoEndOff;
    if (p.stop) return kDemoEndStopped;
    if (const auto& snapshot = reader_.snapshot()) {
      if (now - reader_.tick_read_ms() > stale_limit_ms(*snapshot)) return reason_code(FfbStatus::stale);
      if (snapshot->on_track == vxf::kBoolTrue && snapshot->replay != vxf::kBoolTrue &&
          snapshot->in_garage != vxf::kBoolTrue) {
        return reason_code(FfbStatus::on_track);
      }
      if (snapshot->ffb_enabled == vxf::kBoolMissing) return reason_code(FfbStatus::iracing_ffb_unknown);
      if (snapshot->ffb_enabled == vxf::kBoolTrue) return reason_code(FfbStatus::iracing_ffb_on);
    }
    if (p.started_ms && now - *p.started_ms >= vxf::demo_length_ms(p)) return kDemoEndDone;
    return vxf::kDemoPlaying;
  }

  // The turn's decision while a preview is present; empty when the preview
  // ended without having begun and the ordinary decision takes the turn.
  std::optional<TurnOutcome> play_preview(double now, double dt, bool allowed) {
    // The wheel wait starts on the first playing turn without a wheel and is never reset. A
    // preview that has not begun after 3000 ms of waiting ends with no wheel.
    vxf::DemoState& p = *preview_;
    if (p.end == vxf::kDemoPlaying) {
      p.end = preview_end_test(now, allowed);
      if (p.end == vxf::kDemoPlaying && !wheel_.has_value()) {
        if (!p.wheel_wait_ms) p.wheel_wait_ms = now;
        if (!p.started_ms && now - *p.wheel_wait_ms >= kPreviewWheelWaitMs) p.end = kDemoEndNoWheel;
      }
    }
    if (p.end == vxf::kDemoPlaying) {
      // With no wheel held, the output is zero and a take is tried, limited by the take interval.
      if (!wheel_.has_value()) {
        output_ = fade_ = 0.0;
        TurnOutcome outcome{LoopState::demo};
        try_take(now, outcome);
        return outcome;
      }
      const double wanted = vxf::demo_tick(p, now, cap_);
      fade_ = faded_in(fade_, dt);
      output_ = shaped_output(output_, wanted, fade_, cap_, dt);
      return TurnOutcome{LoopState::demo};
    }

    // The preview stays present while a begun preview ramps a nonzero output down, so stopping
    // continues over the following turns. A preview that never began returns empty, so decide()
    // proceeds normally within the same turn.
    vxf::clear_pulses(p.pulses);
    const bool begun = p.started_ms.has_value();
    if (begun && wheel_.has_value() && output_ != 0.0) {
      output_ = stopping_output(output_, cap_, dt);
      fade_ = 0.0;
      return TurnOutcome{LoopState::stopping};
    }
    // This end time is later passed to wheel-loss handling as a recent preview.
    if (begun) preview_ended_ms_ = now;
    last_preview_ = final_preview_status(p, p.end);
    preview_.reset();
    if (!begun) return std::nullopt;
    vxf::reset_motion(*engine_);
    if (wheel_.has_value()) let_go();
    return TurnOutcome{LoopState::stopping};
  }

  // ---- Decision ----

  TurnOutcome decide(double now) {
    // The first turn passes 0 to slope_step_ms(). The trend turn figures are cleared here and
    // filled again only on a driving turn.
    const double dt = slope_step_ms(last_step_ms_ ? now - *last_step_ms_ : 0.0);
    last_step_ms_ = now;
    trend_.turn_input.reset();
    trend_.turn_output.reset();
    const bool allowed = !stop_requested_ && shared_.drive.load();

    if (preview_) {
      if (std::optional<TurnOutcome> outcome = play_preview(now, dt, allowed)) return *outcome;
    }
    // With drive not allowed, a nonzero output on a held wheel ramps down first; the wheel is let
    // go only once the output is 0.
    if (!allowed) {
      if (wheel_.has_value() && output_ != 0.0) {
        output_ = stopping_output(output_, cap_, dt);
        fade_ = 0.0;
        return TurnOutcome{LoopState::stopping};
      }
      output_ = fade_ = 0.0;
      driving_flag_ = false;
      vxf::reset_motion(*engine_);
      if (wheel_.has_value()) let_go();
      return TurnOutcome{LoopState::measuring};
    }

    const std::optional<vxf::TelemetrySnapshot>& snapshot = reader_.snapshot();
    // A snapshot is checked for a waiting reason before its torque ratio is read; a missing ratio
    // becomes no_strength.
    std::optional<FfbStatus> reason = waiting_reason(snapshot, reader_.tick_read_ms(), now);
    std::optional<double> ratio;
    if (!reason) {
      ratio = vxf::torque_ratio(*snapshot);
      if (!ratio) reason = FfbStatus::no_strength;
    }
    if (reason) return wait_for(*reason);

    const std::optional<double> max_force = usable_max_force(*snapshot);
    // The trend is updated only with a usable maximum force, while the engine is updated on every
    // non-waiting turn.
    if (max_force) vxf::update_trend(trend_, *snapshot, reader_.tick_read_ms(), *max_force);
    vxf::engine_update(*engine_, *snapshot, reader_.tick_read_ms());

    // Telemetry is ready but no wheel is held: zero output and a rate-limited take.
    if (!wheel_.has_value()) {
      output_ = fade_ = 0.0;
      vxf::reset_motion(*engine_);
      TurnOutcome outcome{LoopState::taking};
      try_take(now, outcome);
      return outcome;
    }

    const double x = mode_input(now, *ratio);
    trend_.turn_input = x;
    // Without a usable maximum force, the mode input goes out unshaped by the engine.
    const double v = max_force ? vxf::engine_output(*engine_, x, *max_force, cap_,
                                                    static_cast<vxf::OutputMode>(mode_), now)
                               : x;
    trend_.turn_output = v;
    fade_ = faded_in(fade_, dt);
    output_ = shaped_output(output_, v, fade_, cap_, dt);
    driving_flag_ = true;
    return TurnOutcome{LoopState::driving};
  }

  TurnOutcome wait_for(FfbStatus reason) {
    output_ = fade_ = 0.0;
    vxf::reset_motion(*engine_);
    driving_flag_ = false;
    if (wheel_.has_value()) let_go();
    return TurnOutcome{LoopState::waiting, reason_code(reason)};
  }

  // The engine's input for this turn in the current mode.
  double mode_input(double now, double ratio) const {
    // Before any tick, the raw torque ratio is used. Mode 1 takes sample k, held at index 5 from
    // the sixth sub-step on. Mode 2 adds a clamped trend term: k = 2, confidence 1, trend 0.03
    // gives weight 0.5 and +0.015; after sub-step 5 the weight shrinks as (11-k)/6 and reaches 0
    // at k = 11.
    if (!trend_.has_tick) return ratio;
    const double k = sub_step(now, trend_.tick_ms, trend_.period_ms);
    switch (mode_) {
      case 1:
        return trend_.samples[static_cast<std::size_t>(std::min(k, 5.0))];
      case 2: {
        const double c = vxf::trend_confidence(trend_);
        const double trend = trend_.trend.value_or(0.0);
        if (k < 6.0) {
          const double w = (k + 1.0) / 6.0;
          return trend_.residuals[static_cast<std::size_t>(k)] + trend_.last +
                 std::clamp(w * c * trend, -kFastStepBound, kFastStepBound);
        }
        const double w = std::max((11.0 - k) / 6.0, 0.0);
        return trend_.last + std::clamp(w * c * trend, -kFastStepBound, kFastStepBound);
      }
      default:
        return trend_.last;
    }
  }

  // ---- The wheel ----

  void try_take(double now, TurnOutcome& outcome) {
    // The next take time is set before the attempt, so a refusal waits a full interval.
    // take_wheel() is given a heartbeat refresher because finding and opening the wheel may take
    // longer than the watchdog allows.
    if (now < next_take_ms_) return;
    next_take_ms_ = now + kTakeIntervalMs;
    // Finding and opening the wheel may take longer than the watchdog
    // allows: the heartbeat is fresh again before the wheel counts as held.
    TakeResult taken = take_wheel(shared_, *services_.force.wheel_input, *window_,
                                  [this] { shared_.heartbeat_us.store(heartbeat_us_of(clock_.now_ms())); });
    if (const auto* refusal = std::get_if<WheelRefusal>(&taken)) {
      log_refusal(*refusal, kept_detail_);
      keep(refusal->reason, refusal->message);
      outcome = TurnOutcome{LoopState::waiting, reason_code(refusal->reason)};
      return;
    }
    // On success, the kept detail is cleared and the write rule forgets its last write, so the
    // first write goes out without reference to an earlier wheel.
    wheel_.emplace(std::move(std::get<FfbDevice>(taken)));
    kept_detail_.reset();
    write_rule_.forget();
  }

  void let_go() {
    release_wheel(shared_, wheel_);
    log_line("ZU Viziz: wheel let go");
  }

  std::optional<LoopError> write_force(double now, TurnOutcome& outcome,
                                       std::optional<std::int32_t>& written) {
    // The write rule decides whether this magnitude is due; it records the unclamped value, while
    // the wheel gets it clamped to ±kFullMagnitude. The write's duration is measured even when it
    // fails.
    const std::int32_t magnitude = magnitude_of(output_);
    if (!write_rule_.due(magnitude, now)) return std::nullopt;
    const double started = clock_.now_ms();
    Result<Unit> result = wheel_->write(std::clamp(magnitude, -kFullMagnitude, kFullMagnitude));
    feed_.write.add(clock_.now_ms() - started);
    count_write(feed_, now);
    write_rule_.wrote(magnitude, now);
    written = magnitude;
    if (result) return std::nullopt;

    // A write failure hands over to wheel-loss handling, which either ends the loop or sets when
    // to take the wheel again.
    const PreviewNearby nearby{preview_ && preview_->started_ms.has_value(), preview_ended_ms_};
    WheelLoss loss = on_wheel_lost(shared_, wheel_, events_, now, nearby, result.error());
    if (loss.ends_loop) return LoopError{FfbStatus::wheel_lost, loss.message};
    next_take_ms_ = loss.next_take_ms;
    keep(FfbStatus::wheel_lost, loss.message);
    outcome = TurnOutcome{LoopState::waiting, reason_code(FfbStatus::wheel_lost)};
    return std::nullopt;
  }

  // ---- Sent accounting and publication ----

  void account_sent(const TurnOutcome& outcome) {
    // Example: three driving turns in tick 500 sending 0.2, 0.3 and 0.4 store {500, 0.3} when tick
    // 501 arrives. Any non-driving turn closes and stores the open tick. The oldest entry is
    // dropped at kMaxSentTicks.
    const auto& snapshot = reader_.snapshot();
    const bool sample =
        snapshot && outcome.state == LoopState::driving && wheel_.has_value() && std::isfinite(output_);
    if (sample && sent_acc_.open && sent_acc_.tick == snapshot->tick_count) {
      sent_acc_.sum += output_;
      ++sent_acc_.count;
      return;
    }
    if (sent_acc_.open && sent_acc_.count > 0) {
      if (sent_.size() == kMaxSentTicks) sent_.pop_front();
      sent_.push_back(SentTick{sent_acc_.tick, static_cast<float>(sent_acc_.sum / sent_acc_.count)});
    }
    sent_acc_ = sample ? SentAccumulator{snapshot->tick_count, output_, 1, true} : SentAccumulator{};
  }

  // The status is built in full, then swapped in under the lock. The lock's temporary guard ends
  // with that statement, so the previous status held in `old` is destroyed outside the lock.
  void publish(double now, const TurnOutcome& outcome) {
    VxStatus status;
    status.state = loop_state_label(outcome.state);
    status.mode = mode_;
    if (outcome.state == LoopState::waiting) {
      status.reason = outcome.reason;
      if (kept_detail_ && kept_reason_ == outcome.reason) status.detail = *kept_detail_;
    }
    status.output = output_;
    status.cap = cap_;
    status.tick_ms = tick_period_ms(reader_.snapshot());
    status.iracing = reader_.snapshot().has_value();
    if (wheel_) status.wheel = wheel_->name();
    status.car = car_;
    status.measure = feed_;
    status.feel = feel_snapshot_of(*engine_);
    // A present preview reports live; otherwise the last finished preview's final status is
    // repeated.
    if (preview_) {
      status.demo = preview_status(*preview_, now);
    } else {
      status.demo = last_preview_;
    }
    status.sent.assign(sent_.begin(), sent_.end());
    status.guesses = GuessCounters{trend_.checked, trend_.clamped, trend_.miss_sum, trend_.step_sum};
    VxStatus old = std::exchange(*shared_.status.lock(), std::move(status));
  }

  // Keeps the shared object alive; it must stay declared before shared_, which is bound to its
  // target.
  std::shared_ptr<VxShared> shared_handle_;
  VxShared& shared_;
  const LoopServices& services_;
  ForceClock& clock_;

  std::unique_ptr<DeadlineTimer> timer_;
  std::unique_ptr<HiddenWindow> window_;
  CompanionStop companion_stop_;
  SharedTickStamp stamp_;
  TelemetryReader reader_;
  std::unique_ptr<vxf::ForceEngine> engine_;
  std::optional<FfbDevice> wheel_;

  vxf::TrendFilter trend_{};
  vxf::FeedStats feed_{};
  std::optional<vxf::DemoState> preview_;
  std::optional<DemoStatus> last_preview_;
  // Cap as a fraction, held to at most 1.0 whenever it is read from milli.
  double cap_ = 0.0;
  double output_ = 0.0;
  // Fade-in factor; it is set to 0 whenever output is zeroed or ramped down, so each new start
  // fades in again.
  double fade_ = 0.0;
  // Set only by a driving decision; enables the telemetry sub-steps.
  bool driving_flag_ = false;
  std::uint8_t mode_ = 0;
  // Current grid point; only regular wakes move it.
  double deadline_ms_ = 0.0;
  double last_wake_ms_ = 0.0;
  bool regular_wake_ = false;
  std::optional<double> last_step_ms_;
  // Starts at the lowest double so the first turn refreshes and publishes.
  double last_settings_ms_ = std::numeric_limits<double>::lowest();
  double last_publish_ms_ = std::numeric_limits<double>::lowest();
  // Starts at 0, so the first take is tried at once.
  double next_take_ms_ = 0.0;
  EventTimes events_;
  std::uint8_t kept_reason_ = kNoReason;
  std::optional<std::string> kept_detail_;
  WriteRule write_rule_;
  std::optional<std::string> car_;
  std::optional<double> preview_ended_ms_;
  std::uint64_t last_preview_id_ = 0;
  bool preview_seen_ = false;
  // The open per-tick average; sent_ holds the closed ones for publication.
  SentAccumulator sent_acc_;
  std::deque<SentTick> sent_;
  bool had_snapshot_ = false;
  bool stop_requested_ = false;
  bool finished_ = false;
};

}  // namespace

// Builds the loop on this thread and runs it to its end.
std::optional<LoopError> vx_force_loop(std::shared_ptr<VxShared> shared, const LoopServices& services) {
  return ForceLoop(std::move(shared), services).run();
}

}  // namespace tolvek::vx
