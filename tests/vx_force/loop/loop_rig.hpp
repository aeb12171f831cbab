// A force loop on a virtual clock: the simulator stand-in on the system's
// shared memory under names of its own, the fake wheel, journalled tuning
// and hidden window, and companion threads that are recorded, not run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/fake_wheel.hpp"
#include "platform/linux/posix_shared_objects.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/simulator/simulator_stand_in.hpp"
#include "support/telemetry/telemetry_image.hpp"
#include "vx_force/loop/force_loop.hpp"

namespace tolvek::vx::test {

// Time moves only when the loop sleeps; actions run when their time comes.
class VirtualClock final : public ForceClock {
 public:
  static constexpr double kStartMs = 10000.0;
  // A loop that never ends fails its test instead of hanging it.
  static constexpr double kRunawayMs = 10.0 * 60.0 * 1000.0;

  double now_ms() override { return now_; }
  void sleep_ms(double duration_ms) override;

  // Runs `action` once the clock reaches `at_ms`.
  void at(double at_ms, std::function<void()> action);
  // Runs `action` every `period_ms`, first at `first_ms`.
  void every(double first_ms, double period_ms, std::function<void()> action);
  // Moves time on without a sleep (a loop that stopped turning).
  void jump(double duration_ms) { now_ += duration_ms; }

 private:
  void run_due();

  double now_ = kStartMs;
  std::multimap<double, std::function<void()>> actions_;
};

// Journal of the set-up and its undoing, in order.
using Journal = std::shared_ptr<std::vector<std::string>>;

class JournalTuning final : public LoopTuning {
 public:
  explicit JournalTuning(Journal journal) : journal_(std::move(journal)) {}
  bool begin_timer_period() override;
  void end_timer_period() override { journal_->push_back("end timer period"); }
  void keep_timer_resolution_in_background() override { journal_->push_back("keep resolution"); }
  bool use_realtime_scheduling() override;
  void revert_realtime_scheduling() override { journal_->push_back("revert realtime"); }
  void raise_thread_priority() override { journal_->push_back("raise priority"); }

  bool grant_period = true;
  bool grant_realtime = true;

 private:
  Journal journal_;
};

class JournalWindows final : public HiddenWindows {
 public:
  explicit JournalWindows(Journal journal) : journal_(std::move(journal)) {}
  Result<std::unique_ptr<HiddenWindow>> create() override;

  std::optional<std::string> failure;
  std::shared_ptr<int> pumps = std::make_shared<int>(0);

 private:
  Journal journal_;
};

// A tick as the simulator writes it: driving, on track, the simulator's own
// force feedback off, 20 N·m wheel strength and a torque of `torque_nm`.
struct TickValues {
  double torque_nm = 4.0;
  bool on_track = true;
  bool in_garage = false;
  bool replay = false;
  bool ffb_on = false;
  std::vector<double> torque_samples_nm = {};  // the tick's six sub-samples; empty: all `torque_nm`
};

// Every test's loop is held to its pace: no state may turn more often than
// the 1 ms grid and the 360 Hz sub-steps together allow (1,360 turns in a
// second of the virtual clock), with a little room.
inline constexpr std::size_t kMostTurnsPerSecond = 1400;

struct LoopRig {
  LoopRig();
  ~LoopRig();

  // Publishes a tick now.
  void publish(const TickValues& values);
  // Publishes a tick every 1/60 s from `first_ms` on.
  void publish_every_tick(double first_ms, TickValues values = {});

  // Runs the loop on this thread until it ends.
  std::optional<LoopError> run();
  // Runs the loop thread's body on this thread.
  void run_thread();

  std::string log() const;
  double start() const { return VirtualClock::kStartMs; }
  std::vector<FakeWheelStep> writes() const { return wheel->steps_named("write"); }
  VxStatus status() { return *shared->status.lock(); }

  tolvek::test::TempAppData appdata;
  Journal journal = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<PosixSharedObjects> objects = std::make_shared<PosixSharedObjects>();
  std::shared_ptr<FakeWheel> wheel;
  std::shared_ptr<JournalTuning> tuning = std::make_shared<JournalTuning>(journal);
  std::shared_ptr<JournalWindows> windows = std::make_shared<JournalWindows>(journal);
  std::shared_ptr<VxShared> shared = std::make_shared<VxShared>();
  IrsdkNames names;
  vxtest::TelemetryImage image;
  std::unique_ptr<vxtest::SimulatorStandIn> simulator;
  std::vector<std::string> companions;                  // started, by name
  std::map<std::string, std::function<void()>> bodies;  // their bodies, not run
  std::optional<std::string> refuse_companion;          // this one fails to start
  std::vector<TurnTrace> turns;
  double slow_take_ms = 0.0;                      // the next take lasts this long
  std::function<void(const TurnTrace&)> on_turn;  // besides recording
  LoopServices services;

 private:
  void hold_to_pace(double now_ms);
  std::deque<double> last_second_;  // times of the turns in the last second
};

}  // namespace tolvek::vx::test
