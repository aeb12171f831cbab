// The force loop on the system's own services, fed by the simulator stand-in
// at 60 Hz from a recording and driving the fake wheel, measured beside a
// bare loop that only sleeps to an absolute 1 ms grid on the same timer, and
// beside a reference thread on the same grid doing a fixed job as long as
// the loop's median turn: what the machine does to a turn that does nothing
// but compute.
//
// Counters: turn interval p50/p99/max and late turns (> 2 ms) of both loops,
// their ratio, tick-to-first-write latency (the stand-in's publish time to
// the first write that carries that tick) median and p99, and each loop
// thread's CPU share. What the loop itself controls, seen through its timer
// and clock (each sleep's start and end) and its turn hook: each turn's busy
// time from its wake to its next sleep (p50, p99, p99.9, max in µs; on the
// wall clock, and in the loop thread's CPU time, which leaves out what a busy
// machine took from it), the same for plain turns alone (on the grid, no new
// tick, no write, no settings read, no publication), the reference's job
// time measured the same way (ref_*) and the ratio of the p99.9s, the
// turns that did not sleep (on the grid: the loop was behind it; on a
// sub-step: a spin), and the read latency from a tick's publication to the
// wake of the first turn that read it (median, p99). A warm-up run of the
// loop alone first finds its median turn. The per-turn trace goes
// to the CSV file named by TOLVEK_LOOP_TRACE (default: force_loop_trace.csv
// in the working folder). TOLVEK_LOOP_BENCH_S sets the run length in seconds
// (default 10).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// Room for `count` values, its pages touched now: a page first touched while
// a turn records itself would put a page fault into that turn (every 50 turns
// or so), and the figures would show the benchmark's own recording.
template <class T>
void reserve_touched(std::vector<T>& values, std::size_t count) {
  values.resize(count);
  values.clear();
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

  explicit LoopMarks(std::size_t expected) { reserve_touched(marks_, expected); }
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

// Real-time scheduling like the force loop, then sleeps to an absolute 1 ms
// grid on the same timer, calling `on_wake` after each, until `done`.
template <class OnWake>
void grid_loop(const std::atomic<bool>& done, OnWake on_wake) {
  std::unique_ptr<RealtimeScheduling> realtime = use_realtime_scheduling();
  if (!realtime) (void)raise_thread_priority();
  auto timer = make_deadline_timer();
  double next = now_ms();
  while (!done) {
    next += 1.0;
    const double before = now_ms();
    if (before - next > 5.0) next = before + 1.0;
    if (!timer->sleep_until(next)) std::this_thread::sleep_for(std::chrono::microseconds(500));
    on_wake();
  }
  realtime.reset();
}

// The bare loop: nothing but the grid.
void bare_loop(const std::atomic<bool>& done, std::vector<double>& wakes, double& cpu_ms) {
  const double cpu_start = current_thread_cpu_ms();
  grid_loop(done, [&] { wakes.push_back(now_ms()); });
  cpu_ms = current_thread_cpu_ms() - cpu_start;
}

// The reference's job: a chain of dependent integer steps, which the
// compiler cannot shorten and which touches no memory.
std::uint64_t fixed_job(std::uint64_t rounds) {
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  return x;
}

volatile std::uint64_t job_sink = 0;

// Rounds of the job a microsecond on this machine: the fastest of a few runs.
double job_rounds_per_us() {
  constexpr std::uint64_t kRounds = 2'000'000;
  double best_ms = 1e300;
  for (int run = 0; run < 5; ++run) {
    const double start = now_ms();
    job_sink = fixed_job(kRounds);
    best_ms = std::min(best_ms, now_ms() - start);
  }
  return static_cast<double>(kRounds) / (best_ms * 1000.0);
}

// One pass of the reference, timed the way the loop's turns are: a mark on
// waking and one at the turn's end (each the clock and the thread's CPU
// time), then the clock where the next sleep begins.
TurnCost timed_job(std::uint64_t rounds) {
  const double woke = now_ms();
  const double woke_cpu = current_thread_cpu_ms();
  job_sink = fixed_job(rounds);
  const double ended = now_ms();
  const double ended_cpu = current_thread_cpu_ms();
  benchmark::DoNotOptimize(ended);
  return TurnCost{true, now_ms() - woke, ended_cpu - woke_cpu};
}

// Rounds that make a timed pass of the reference last `busy_us` (its marks
// included), calibrated here without sleeps, at `rounds_per_us` of the job.
std::uint64_t rounds_for(double busy_us, double rounds_per_us) {
  std::vector<double> marks_only;
  for (int i = 0; i < 2001; ++i) marks_only.push_back(timed_job(0).busy_ms * 1000.0);
  const double job_us = std::max(busy_us - percentile(marks_only, 0.5), 0.0);
  return static_cast<std::uint64_t>(job_us * rounds_per_us);
}

// The reference: the grid, and at each wake the fixed job.
void reference_loop(const std::atomic<bool>& done, std::uint64_t rounds, std::vector<TurnCost>& costs) {
  grid_loop(done, [&] { costs.push_back(timed_job(rounds)); });
}

// What one run of the force loop left behind.
struct LoopRun {
  std::vector<TurnTrace> trace;
  std::vector<TurnCost> costs;
  std::map<std::uint32_t, double> published;  // tick -> publish time
  std::map<std::uint32_t, double> visible;    // tick -> time its publication was complete
  double cpu_ms = 0.0;
  double wall_ms = 0.0;
  std::size_t writes = 0;
};

// Runs the force loop on the stand-in's ticks for as long as `meanwhile`
// takes (which runs on this thread once the loop has started); empty with
// the reason when it cannot.
Result<LoopRun> run_force_loop(const IrsdkNames& names, const vxtest::Recording& recording,
                               const std::vector<std::vector<std::uint8_t>>& ticks, double seconds,
                               const std::function<void()>& meanwhile) {
  auto objects = std::make_shared<PosixSharedObjects>();
  auto simulator = vxtest::SimulatorStandIn::start(
      *objects, names,
      vxtest::image_of(recording, 3, {"SteeringFFBEnabled", "IsInGarage", "IsReplayPlaying"}));
  if (!simulator) return Failure{"the simulator stand-in cannot start"};
  simulator->set_override("SteeringFFBEnabled", 0);
  simulator->set_override("IsInGarage", 0);
  simulator->set_override("IsReplayPlaying", 0);
  simulator->set_override("IsOnTrack", 1);

  LoopRun run;
  std::atomic<bool> done{false};
  std::mutex published_mutex;
  std::thread publisher([&] {
    double next = now_ms();
    for (std::size_t i = 0; !done; ++i) {
      const double at = now_ms();
      const std::int32_t tick = simulator->publish(ticks[i % ticks.size()]);
      const double complete = now_ms();
      {
        std::lock_guard hold(published_mutex);
        run.published[static_cast<std::uint32_t>(tick)] = at;
        run.visible[static_cast<std::uint32_t>(tick)] = complete;
      }
      next += 1000.0 / 60.0;
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(next - now_ms(), 0.0)));
    }
  });

  auto wheel = std::make_shared<FakeWheel>([] { return now_ms(); });
  wheel->attach("Bench Wheel", ControllerKind::kDriving);
  reserve_touched(run.trace, static_cast<std::size_t>(seconds * 4000.0) + 1000);
  LoopMarks marks(static_cast<std::size_t>(seconds * 12000.0) + 3000);
  LoopServices services{
      ForceServices{objects, wheel, std::make_shared<HeadlessHiddenWindows>(),
                    std::make_shared<MarkedClock>(marks),
                    [&marks] { return std::make_unique<MarkedTimer>(make_deadline_timer(), marks); }, names},
      system_loop_tuning(), start_detached_thread, [&](const TurnTrace& t) {
        marks.mark(LoopMarks::Kind::turn_ends);
        run.trace.push_back(t);
      }};
  auto shared = std::make_shared<VxShared>();
  shared->run = true;
  shared->drive = true;
  shared->cap_milli = 800;
  shared->detail_milli = 1000;

  // The fake wheel records every step; a record that grows through the run
  // would put its reallocations and page faults into the loop's write turns.
  // Taken away now and then, it stays small and reuses its memory.
  std::atomic<bool> loop_ended{false};
  const auto count_writes = [&] {
    for (const FakeWheelStep& step : wheel->take_steps()) run.writes += step.step == "write" ? 1 : 0;
  };
  std::thread wheel_reader([&] {
    while (!loop_ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      count_writes();
    }
  });
  std::thread loop([&] {
    marks.belong_to_this_thread();
    const double cpu_start = current_thread_cpu_ms();
    const double wall_start = now_ms();
    (void)vx_force_loop(shared, services);
    run.cpu_ms = current_thread_cpu_ms() - cpu_start;
    run.wall_ms = now_ms() - wall_start;
  });
  meanwhile();
  shared->run = false;
  loop.join();
  loop_ended = true;
  wheel_reader.join();
  count_writes();
  done = true;
  publisher.join();
  run.costs = turn_costs(marks.marks());
  // Let the companion threads see the stop flag before the services go.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return run;
}

struct Percentiles {
  double p50 = 0.0;
  double p99 = 0.0;
  double p999 = 0.0;
  double max = 0.0;
};

Percentiles percentiles_of(const std::vector<double>& values) {
  return Percentiles{percentile(values, 0.5), percentile(values, 0.99), percentile(values, 0.999),
                     values.empty() ? 0.0 : *std::max_element(values.begin(), values.end())};
}

void set_counters(benchmark::State& state, const std::string& prefix, const Percentiles& p) {
  state.counters[prefix + "_p50_us"] = p.p50;
  state.counters[prefix + "_p99_us"] = p.p99;
  state.counters[prefix + "_p999_us"] = p.p999;
  state.counters[prefix + "_max_us"] = p.max;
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
    // The loop alone for a while: its median turn sizes the reference's job.
    Result<LoopRun> warm_up = run_force_loop(names, *recording, ticks, 2.0,
                                             [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    if (!warm_up) {
      state.SkipWithError(warm_up.error().c_str());
      return;
    }
    std::vector<double> warm_busy_us;
    for (const TurnCost& cost : warm_up.value().costs) warm_busy_us.push_back(cost.busy_ms * 1000.0);
    const double loop_median_us = percentile(warm_busy_us, 0.5);
    const double rounds_per_us = job_rounds_per_us();
    const std::uint64_t job_rounds = rounds_for(loop_median_us, rounds_per_us);

    std::atomic<bool> done{false};
    std::vector<double> bare_wakes;
    reserve_touched(bare_wakes, static_cast<std::size_t>(seconds * 1000.0) + 1000);
    std::vector<TurnCost> reference;
    reserve_touched(reference, static_cast<std::size_t>(seconds * 1000.0) + 1000);
    double bare_cpu_ms = 0.0;
    double bare_start = 0.0;
    std::thread bare;
    std::thread referee;
    Result<LoopRun> measured = run_force_loop(names, *recording, ticks, seconds, [&] {
      bare_start = now_ms();
      bare = std::thread([&] { bare_loop(done, bare_wakes, bare_cpu_ms); });
      referee = std::thread([&] { reference_loop(done, job_rounds, reference); });
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    });
    done = true;
    if (bare.joinable()) bare.join();
    if (referee.joinable()) referee.join();
    const double bare_wall_ms = now_ms() - bare_start;
    if (!measured) {
      state.SkipWithError(measured.error().c_str());
      return;
    }
    const LoopRun& run = measured.value();
    const std::vector<TurnTrace>& trace = run.trace;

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
      const auto at = run.published.find(*t.tick);
      if (at != run.published.end()) latencies.push_back(t.now_ms - at->second);
    }

    // The loop's own cost: busy time per turn (and of plain turns alone),
    // turns without a sleep, and the wait of each tick for the first turn
    // that read it.
    const std::vector<TurnCost>& costs = run.costs;
    std::vector<double> busy_us;
    std::vector<double> busy_cpu_us;
    std::vector<double> plain_us;
    std::vector<double> plain_cpu_us;
    std::size_t unslept_on_grid = 0;
    std::size_t unslept_sub_steps = 0;
    for (std::size_t i = 0; i < costs.size() && i < trace.size(); ++i) {
      busy_us.push_back(costs[i].busy_ms * 1000.0);
      busy_cpu_us.push_back(costs[i].busy_cpu_ms * 1000.0);
      if (!costs[i].slept) ++(trace[i].regular ? unslept_on_grid : unslept_sub_steps);
      const bool new_tick = i > 0 && trace[i].tick != trace[i - 1].tick;
      if (trace[i].regular && !new_tick && !trace[i].written && !trace[i].settings && !trace[i].published) {
        plain_us.push_back(costs[i].busy_ms * 1000.0);
        plain_cpu_us.push_back(costs[i].busy_cpu_ms * 1000.0);
      }
    }
    std::vector<double> reference_us;
    std::vector<double> reference_cpu_us;
    for (const TurnCost& cost : reference) {
      reference_us.push_back(cost.busy_ms * 1000.0);
      reference_cpu_us.push_back(cost.busy_cpu_ms * 1000.0);
    }
    std::vector<double> read_latencies;
    std::map<std::uint32_t, bool> read;
    for (const TurnTrace& t : trace) {
      if (!t.tick || read[*t.tick]) continue;
      read[*t.tick] = true;
      const auto at = run.visible.find(*t.tick);
      if (at != run.visible.end()) read_latencies.push_back(std::max(t.now_ms - at->second, 0.0));
    }

    const char* path = std::getenv("TOLVEK_LOOP_TRACE");
    std::ofstream csv(path != nullptr ? path : "force_loop_trace.csv");
    csv << "now_ms,regular,state,output,written,tick,settings,published,slept,busy_us,busy_cpu_us\n";
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const TurnTrace& t = trace[i];
      csv << std::fixed << t.now_ms << ',' << (t.regular ? 1 : 0) << ',' << loop_state_label(t.state) << ','
          << t.output << ',' << (t.written ? std::to_string(*t.written) : "") << ','
          << (t.tick ? std::to_string(*t.tick) : "") << ',' << (t.settings ? 1 : 0) << ','
          << (t.published ? 1 : 0) << ',';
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
    state.counters["loop_cpu_pct"] = run.wall_ms > 0.0 ? 100.0 * run.cpu_ms / run.wall_ms : 0.0;
    state.counters["bare_cpu_pct"] = bare_wall_ms > 0.0 ? 100.0 * bare_cpu_ms / bare_wall_ms : 0.0;
    state.counters["cpu_ratio"] =
        bare_cpu_ms > 0.0 ? (run.cpu_ms / run.wall_ms) / (bare_cpu_ms / bare_wall_ms) : 0.0;
    state.counters["writes"] = static_cast<double>(run.writes);
    const Percentiles busy = percentiles_of(busy_us);
    const Percentiles plain = percentiles_of(plain_us);
    const Percentiles referenced = percentiles_of(reference_us);
    set_counters(state, "busy", busy);
    set_counters(state, "busy_cpu", percentiles_of(busy_cpu_us));
    set_counters(state, "plain", plain);
    set_counters(state, "plain_cpu", percentiles_of(plain_cpu_us));
    set_counters(state, "ref", referenced);
    set_counters(state, "ref_cpu", percentiles_of(reference_cpu_us));
    state.counters["busy_p999_vs_ref"] = referenced.p999 > 0.0 ? busy.p999 / referenced.p999 : 0.0;
    state.counters["plain_p999_vs_ref"] = referenced.p999 > 0.0 ? plain.p999 / referenced.p999 : 0.0;
    state.counters["ref_job_us"] = static_cast<double>(job_rounds) / rounds_per_us;
    state.counters["turns"] = static_cast<double>(costs.size());
    state.counters["unslept_on_grid"] = static_cast<double>(unslept_on_grid);
    state.counters["unslept_sub_steps"] = static_cast<double>(unslept_sub_steps);
    state.counters["read_latency_p50_ms"] = percentile(read_latencies, 0.5);
    state.counters["read_latency_p99_ms"] = percentile(read_latencies, 0.99);
  }
}

BENCHMARK(BM_ForceLoopBesideBareLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
