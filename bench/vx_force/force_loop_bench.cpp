// The force loop on the system's own services, fed by the simulator stand-in
// at 60 Hz from a recording and driving the fake wheel, measured beside a
// bare loop that only sleeps to an absolute 1 ms grid on the same timer.
//
// Counters: turn interval p50/p99/max and late turns (> 2 ms) of both loops,
// their ratio, tick-to-first-write latency (the stand-in's publish time to
// the first write that carries that tick) median and p99, and each loop
// thread's CPU share. What the loop itself controls, seen through its timer
// and clock (each sleep's start and end) and its turn hook: each turn's busy
// time from its wake to its next sleep (p50, p99, p99.9, max in µs; on the
// wall clock, and in the loop thread's CPU time, which leaves out what a busy
// machine took from it), the
// turns that did not sleep (on the grid: the loop was behind it; on a
// sub-step: a spin), and the read latency from a tick's publication to the
// wake of the first turn that read it (median, p99). The per-turn trace goes
// to the CSV file named by TOLVEK_LOOP_TRACE (default: force_loop_trace.csv
// in the working folder). TOLVEK_LOOP_BENCH_S sets the run length in seconds
// (default 10).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/deadline_timer.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "platform/linux/posix_shared_objects.hpp"
#include "platform/thread_cpu_time.hpp"
#include "platform/thread_tuning.hpp"
#include "support/simulator/simulator_stand_in.hpp"
#include "support/telemetry/recording.hpp"
#include "vx_force/loop/force_loop.hpp"
#include "vx_force/shared/now_ms.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace {

using namespace tolvek;
using namespace tolvek::vx;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct Intervals {
  double p50 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
  std::size_t late = 0;
};

Intervals intervals_of(const std::vector<double>& wakes) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < wakes.size(); ++i) gaps.push_back(wakes[i] - wakes[i - 1]);
  Intervals result;
  result.p50 = percentile(gaps, 0.5);
  result.p99 = percentile(gaps, 0.99);
  result.max = gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end());
  result.late =
      static_cast<std::size_t>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 2.0; }));
  return result;
}

// The loop's own moments, in the order they happen on its thread.
class LoopMarks {
 public:
  enum class Kind : std::uint8_t { sleep_begins, sleep_ends, turn_ends };
  struct Mark {
    Kind kind;
    double ms;
    double cpu_ms;  // the loop thread's CPU time: its own work, without what a busy machine took
  };

  explicit LoopMarks(std::size_t expected) { marks_.reserve(expected); }
  // Called on the loop's thread before the loop starts: the companion
  // threads share the clock, and their sleeps are not the loop's.
  void belong_to_this_thread() { owner_ = std::this_thread::get_id(); }
  void mark(Kind kind) {
    if (std::this_thread::get_id() != owner_) return;
    marks_.push_back(Mark{kind, now_ms(), current_thread_cpu_ms()});
  }
  const std::vector<Mark>& marks() const { return marks_; }

 private:
  std::vector<Mark> marks_;
  std::thread::id owner_;
};

// The loop's timer, marking where each of its sleeps begins and ends.
class MarkedTimer final : public DeadlineTimer {
 public:
  MarkedTimer(std::unique_ptr<DeadlineTimer> timer, LoopMarks& marks)
      : timer_(std::move(timer)), marks_(marks) {}
  bool sleep_until(double deadline_ms) override {
    marks_.mark(LoopMarks::Kind::sleep_begins);
    const bool armed = timer_->sleep_until(deadline_ms);
    marks_.mark(LoopMarks::Kind::sleep_ends);
    return armed;
  }

 private:
  std::unique_ptr<DeadlineTimer> timer_;
  LoopMarks& marks_;
};

// The loop's clock, marking its plain sleeps (where the timer cannot be armed).
class MarkedClock final : public ForceClock {
 public:
  explicit MarkedClock(LoopMarks& marks) : marks_(marks) {}
  double now_ms() override { return clock_.now_ms(); }
  void sleep_ms(double duration_ms) override {
    marks_.mark(LoopMarks::Kind::sleep_begins);
    clock_.sleep_ms(duration_ms);
    marks_.mark(LoopMarks::Kind::sleep_ends);
  }

 private:
  SystemForceClock clock_;
  LoopMarks& marks_;
};

// One turn as the marks show it: whether it slept before it began, and its
// busy time from its wake (or, without a sleep, the previous turn's end) to
// its next sleep (or, without one, its own end).
struct TurnCost {
  bool slept = false;
  double busy_ms = 0.0;
  double busy_cpu_ms = 0.0;
};

std::vector<TurnCost> turn_costs(const std::vector<LoopMarks::Mark>& marks) {
  std::vector<TurnCost> turns;
  std::optional<LoopMarks::Mark> begun;  // the current turn's start
  bool slept = false;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const LoopMarks::Mark& m = marks[i];
    if (m.kind == LoopMarks::Kind::sleep_ends) {
      begun = m;
      slept = true;
    } else if (m.kind == LoopMarks::Kind::turn_ends) {
      // The turn's work runs on to the next sleep, when one follows it directly.
      LoopMarks::Mark work_end = m;
      if (i + 1 < marks.size() && marks[i + 1].kind == LoopMarks::Kind::sleep_begins) work_end = marks[i + 1];
      TurnCost cost{slept};
      if (begun) {
        cost.busy_ms = work_end.ms - begun->ms;
        cost.busy_cpu_ms = work_end.cpu_ms - begun->cpu_ms;
      }
      turns.push_back(cost);
      begun = m;
      slept = false;
    }
  }
  return turns;
}

double run_seconds() {
  const char* text = std::getenv("TOLVEK_LOOP_BENCH_S");
  const double seconds = text != nullptr ? std::atof(text) : 10.0;
  return seconds > 0.0 ? seconds : 10.0;
}

// The bare loop: real-time scheduling like the force loop, then nothing but
// sleeps to an absolute 1 ms grid on the same timer.
void bare_loop(const std::atomic<bool>& done, std::vector<double>& wakes, double& cpu_ms) {
  std::unique_ptr<RealtimeScheduling> realtime = use_realtime_scheduling();
  if (!realtime) (void)raise_thread_priority();
  auto timer = make_deadline_timer();
  const double cpu_start = current_thread_cpu_ms();
  double next = now_ms();
  while (!done) {
    next += 1.0;
    const double before = now_ms();
    if (before - next > 5.0) next = before + 1.0;
    if (!timer->sleep_until(next)) std::this_thread::sleep_for(std::chrono::microseconds(500));
    wakes.push_back(now_ms());
  }
  cpu_ms = current_thread_cpu_ms() - cpu_start;
  realtime.reset();
}

void BM_ForceLoopBesideBareLoop(benchmark::State& state) {
  const double seconds = run_seconds();
  const std::string suffix = std::to_string(::getpid());
  const IrsdkNames names{"Local\\TolvekBenchMemory-" + suffix, "Local\\TolvekBenchEvent-" + suffix};
  const auto recording = vxtest::Recording::load(vxtest::telemetry_path("w13-redbullring-disk.ibt"));
  if (!recording) {
    state.SkipWithError("the recording cannot be read");
    return;
  }
  const auto ticks = vxtest::recorded_buffers(*recording);

  for (auto _ : state) {
    auto objects = std::make_shared<PosixSharedObjects>();
    auto simulator = vxtest::SimulatorStandIn::start(
        *objects, names,
        vxtest::image_of(*recording, 3, {"SteeringFFBEnabled", "IsInGarage", "IsReplayPlaying"}));
    if (!simulator) {
      state.SkipWithError("the simulator stand-in cannot start");
      return;
    }
    simulator->set_override("SteeringFFBEnabled", 0);
    simulator->set_override("IsInGarage", 0);
    simulator->set_override("IsReplayPlaying", 0);
    simulator->set_override("IsOnTrack", 1);

    std::atomic<bool> done{false};
    std::mutex published_mutex;
    std::map<std::uint32_t, double> published;  // tick -> publish time
    std::map<std::uint32_t, double> visible;    // tick -> time its publication was complete
    std::thread publisher([&] {
      double next = now_ms();
      for (std::size_t i = 0; !done; ++i) {
        const double at = now_ms();
        const std::int32_t tick = simulator->publish(ticks[i % ticks.size()]);
        const double complete = now_ms();
        {
          std::lock_guard hold(published_mutex);
          published[static_cast<std::uint32_t>(tick)] = at;
          visible[static_cast<std::uint32_t>(tick)] = complete;
        }
        next += 1000.0 / 60.0;
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(std::max(next - now_ms(), 0.0)));
      }
    });

    auto wheel = std::make_shared<FakeWheel>([] { return now_ms(); });
    wheel->attach("Bench Wheel", ControllerKind::kDriving);
    std::vector<TurnTrace> trace;
    trace.reserve(static_cast<std::size_t>(seconds * 4000.0) + 1000);
    LoopMarks marks(static_cast<std::size_t>(seconds * 12000.0) + 3000);
    LoopServices services{
        ForceServices{
            objects, wheel, std::make_shared<HeadlessHiddenWindows>(), std::make_shared<MarkedClock>(marks),
            [&marks] { return std::make_unique<MarkedTimer>(make_deadline_timer(), marks); }, names},
        system_loop_tuning(), start_detached_thread, [&](const TurnTrace& t) {
          marks.mark(LoopMarks::Kind::turn_ends);
          trace.push_back(t);
        }};
    auto shared = std::make_shared<VxShared>();
    shared->run = true;
    shared->drive = true;
    shared->cap_milli = 800;
    shared->detail_milli = 1000;

    double loop_cpu_ms = 0.0;
    double loop_wall_ms = 0.0;
    std::thread loop([&] {
      marks.belong_to_this_thread();
      const double cpu_start = current_thread_cpu_ms();
      const double wall_start = now_ms();
      (void)vx_force_loop(shared, services);
      loop_cpu_ms = current_thread_cpu_ms() - cpu_start;
      loop_wall_ms = now_ms() - wall_start;
    });
    std::vector<double> bare_wakes;
    bare_wakes.reserve(static_cast<std::size_t>(seconds * 1000.0) + 1000);
    double bare_cpu_ms = 0.0;
    const double bare_start = now_ms();
    std::thread bare([&] { bare_loop(done, bare_wakes, bare_cpu_ms); });

    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    shared->run = false;
    loop.join();
    done = true;
    bare.join();
    const double bare_wall_ms = now_ms() - bare_start;
    publisher.join();

    std::vector<double> loop_wakes;
    for (const TurnTrace& t : trace) {
      if (t.regular) loop_wakes.push_back(t.now_ms);
    }
    const Intervals looped = intervals_of(loop_wakes);
    const Intervals bared = intervals_of(bare_wakes);

    std::vector<double> latencies;
    std::map<std::uint32_t, bool> seen;
    for (const TurnTrace& t : trace) {
      if (!t.written || !t.tick || seen[*t.tick]) continue;
      seen[*t.tick] = true;
      const auto at = published.find(*t.tick);
      if (at != published.end()) latencies.push_back(t.now_ms - at->second);
    }

    // The loop's own cost: busy time per turn, turns without a sleep, and
    // the wait of each tick for the first turn that read it.
    const std::vector<TurnCost> costs = turn_costs(marks.marks());
    std::vector<double> busy_us;
    std::vector<double> busy_cpu_us;
    std::size_t unslept_on_grid = 0;
    std::size_t unslept_sub_steps = 0;
    for (std::size_t i = 0; i < costs.size() && i < trace.size(); ++i) {
      busy_us.push_back(costs[i].busy_ms * 1000.0);
      busy_cpu_us.push_back(costs[i].busy_cpu_ms * 1000.0);
      if (!costs[i].slept) ++(trace[i].regular ? unslept_on_grid : unslept_sub_steps);
    }
    std::vector<double> read_latencies;
    std::map<std::uint32_t, bool> read;
    for (const TurnTrace& t : trace) {
      if (!t.tick || read[*t.tick]) continue;
      read[*t.tick] = true;
      const auto at = visible.find(*t.tick);
      if (at != visible.end()) read_latencies.push_back(std::max(t.now_ms - at->second, 0.0));
    }

    const char* path = std::getenv("TOLVEK_LOOP_TRACE");
    std::ofstream csv(path != nullptr ? path : "force_loop_trace.csv");
    csv << "now_ms,regular,state,output,written,tick,slept,busy_us,busy_cpu_us\n";
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const TurnTrace& t = trace[i];
      csv << std::fixed << t.now_ms << ',' << (t.regular ? 1 : 0) << ',' << loop_state_label(t.state) << ','
          << t.output << ',' << (t.written ? std::to_string(*t.written) : "") << ','
          << (t.tick ? std::to_string(*t.tick) : "") << ',';
      if (i < costs.size()) {
        csv << (costs[i].slept ? 1 : 0) << ',' << costs[i].busy_ms * 1000.0 << ','
            << costs[i].busy_cpu_ms * 1000.0;
      }
      csv << '\n';
    }

    state.counters["loop_p50_ms"] = looped.p50;
    state.counters["loop_p99_ms"] = looped.p99;
    state.counters["loop_max_ms"] = looped.max;
    state.counters["loop_late"] = static_cast<double>(looped.late);
    state.counters["bare_p50_ms"] = bared.p50;
    state.counters["bare_p99_ms"] = bared.p99;
    state.counters["bare_max_ms"] = bared.max;
    state.counters["bare_late"] = static_cast<double>(bared.late);
    state.counters["p99_ratio"] = bared.p99 > 0.0 ? looped.p99 / bared.p99 : 0.0;
    state.counters["write_latency_p50_ms"] = percentile(latencies, 0.5);
    state.counters["write_latency_p99_ms"] = percentile(latencies, 0.99);
    state.counters["ticks_written"] = static_cast<double>(latencies.size());
    state.counters["loop_cpu_pct"] = loop_wall_ms > 0.0 ? 100.0 * loop_cpu_ms / loop_wall_ms : 0.0;
    state.counters["bare_cpu_pct"] = bare_wall_ms > 0.0 ? 100.0 * bare_cpu_ms / bare_wall_ms : 0.0;
    state.counters["cpu_ratio"] =
        bare_cpu_ms > 0.0 ? (loop_cpu_ms / loop_wall_ms) / (bare_cpu_ms / bare_wall_ms) : 0.0;
    state.counters["writes"] = static_cast<double>(wheel->steps_named("write").size());
    state.counters["busy_p50_us"] = percentile(busy_us, 0.5);
    state.counters["busy_p99_us"] = percentile(busy_us, 0.99);
    state.counters["busy_p999_us"] = percentile(busy_us, 0.999);
    state.counters["busy_max_us"] = busy_us.empty() ? 0.0 : *std::max_element(busy_us.begin(), busy_us.end());
    state.counters["busy_cpu_p50_us"] = percentile(busy_cpu_us, 0.5);
    state.counters["busy_cpu_p99_us"] = percentile(busy_cpu_us, 0.99);
    state.counters["busy_cpu_p999_us"] = percentile(busy_cpu_us, 0.999);
    state.counters["busy_cpu_max_us"] =
        busy_cpu_us.empty() ? 0.0 : *std::max_element(busy_cpu_us.begin(), busy_cpu_us.end());
    state.counters["turns"] = static_cast<double>(costs.size());
    state.counters["unslept_on_grid"] = static_cast<double>(unslept_on_grid);
    state.counters["unslept_sub_steps"] = static_cast<double>(unslept_sub_steps);
    state.counters["read_latency_p50_ms"] = percentile(read_latencies, 0.5);
    state.counters["read_latency_p99_ms"] = percentile(read_latencies, 0.99);
    // Let the companion threads see the stop flag before the services go.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

BENCHMARK(BM_ForceLoopBesideBareLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
