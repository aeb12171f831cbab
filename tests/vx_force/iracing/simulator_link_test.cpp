// The telemetry link on the system's shared objects, against the simulator
// stand-in: in this process and as a program of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/linux_child_processes.hpp"
#include "platform/linux/posix_shared_objects.hpp"
#include "support/clock/stepped_clock.hpp"
#include "support/simulator/simulator_stand_in.hpp"
#include "support/telemetry/engine_image.hpp"
#include "support/telemetry/recording.hpp"
#include "vx_force/iracing/irsdk_reader_thread.hpp"
#include "vx_force/iracing/telemetry_reader.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek::vx {
namespace {

namespace h = vxf::irsdk_header_field;
using namespace std::chrono_literals;

// Names of this test process only: tests run in parallel processes.
IrsdkNames private_names(const std::string& tag) {
  const std::string suffix = tag + "-" + std::to_string(::getpid());
  return IrsdkNames{"Local\\TolvekTestMemory-" + suffix, "Local\\TolvekTestEvent-" + suffix};
}

// Polls `done` on the wall clock for at most a generous limit: a wait for a
// peer, not a measurement.
template <class F>
bool eventually(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A stamp thread on `names`, stopped and joined when this goes.
class StampThread {
 public:
  StampThread(std::shared_ptr<SharedObjects> objects, const IrsdkNames& names,
              std::shared_ptr<ForceClock> clock = std::make_shared<SystemForceClock>())
      : thread_(irsdk_reader_thread, stamp, stop_,
                StampThreadServices{std::move(objects), std::move(clock), names}) {}
  StampThread(const StampThread&) = delete;
  StampThread& operator=(const StampThread&) = delete;
  ~StampThread() {
    stop_->store(true);
    thread_.join();
  }

  const SharedTickStamp stamp = std::make_shared<Guarded<TickStamp>>();

 private:
  const CompanionStop stop_ = make_companion_stop();
  std::thread thread_;
};

TEST(SimulatorLink, ObjectNamesMapToPosixNames) {
  EXPECT_EQ(posix_shm_name("Local\\IRSDKMemMapFileName"), "/IRSDKMemMapFileName");
  EXPECT_EQ(posix_shm_name("IRSDKDataValidEvent"), "/IRSDKDataValidEvent");
  for (const char* refused : {"", "Local\\", "Local\\a/b", "Local\\a\\b", "../x"}) {
    EXPECT_FALSE(posix_shm_name(refused)) << refused;
  }
}

TEST(SimulatorLink, MemoryAndEventExistOnlyWhileTheSimulatorRuns) {
  PosixSharedObjects objects;
  const IrsdkNames names = private_names("exist");
  EXPECT_EQ(objects.open_view(names.memory), nullptr);
  EXPECT_EQ(objects.open_event(names.event), nullptr);
  {
    const auto image = vxtest::make_engine_image().memory();
    auto stand_in = vxtest::SimulatorStandIn::start(objects, names, image, 1 << 16);
    ASSERT_NE(stand_in, nullptr);
    EXPECT_EQ(vxtest::SimulatorStandIn::start(objects, names, image), nullptr) << "the names are taken";
    auto view = objects.open_view(names.memory);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), 1U << 16);
    std::vector<std::uint8_t> out(16);
    EXPECT_FALSE(view->copy(view->size() - 8, out));
    EXPECT_NE(objects.open_event(names.event), nullptr);
  }
  EXPECT_EQ(objects.open_view(names.memory), nullptr);
  EXPECT_EQ(objects.open_event(names.event), nullptr);
}

TEST(SimulatorLink, EachSignalWakesAWaiterOnceAndIsNeverLeftSet) {
  PosixSharedObjects objects;
  const IrsdkNames names = private_names("event");
  auto stand_in = vxtest::SimulatorStandIn::start(objects, names, vxtest::make_engine_image().memory());
  ASSERT_NE(stand_in, nullptr);
  auto event = objects.open_event(names.event);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->wait(1ms), EventWait::kTimedOut) << "signals before the open do not count";
  stand_in->signal();
  stand_in->signal();
  EXPECT_EQ(event->wait(100ms), EventWait::kSignalled);
  EXPECT_EQ(event->wait(1ms), EventWait::kTimedOut);

  // A waiter asleep in the wait is woken by a signal from another thread.
  std::thread signaller([&] {
    std::this_thread::sleep_for(5ms);
    stand_in->signal();
  });
  EXPECT_EQ(event->wait(5s), EventWait::kSignalled);
  signaller.join();
}

// The conditions the loop tells apart, as the reader sees them in the memory.
TEST(SimulatorLink, TheStandInMakesEveryConditionTheReaderTellsApart) {
  struct Condition {
    const char* name;
    std::function<void(vxtest::SimulatorStandIn&)> make;
    std::function<void(const std::optional<vxf::TelemetrySnapshot>&)> check;
  };
  const auto tick = [](vxtest::SimulatorStandIn& s) { s.publish(std::vector<std::uint8_t>(1024, 0)); };
  const std::vector<Condition> conditions{
      {"garage",
       [&](auto& s) {
         s.set_override("IsInGarage", 1);
         tick(s);
       },
       [](const auto& snap) { EXPECT_EQ(snap->in_garage, vxf::kBoolTrue); }},
      {"replay",
       [&](auto& s) {
         s.set_override("IsReplayPlaying", 1);
         tick(s);
       },
       [](const auto& snap) { EXPECT_EQ(snap->replay, vxf::kBoolTrue); }},
      {"own force feedback on",
       [&](auto& s) {
         s.set_override("SteeringFFBEnabled", 1);
         tick(s);
       },
       [](const auto& snap) { EXPECT_EQ(snap->ffb_enabled, vxf::kBoolTrue); }},
      {"tick rate 0", [](auto& s) { s.set_header_field(h::kTickRate, 0); },
       [](const auto& snap) { EXPECT_EQ(snap->tick_rate, 0.0); }},
      {"not connected", [](auto& s) { s.set_header_field(h::kStatus, 0); },
       [](const auto& snap) { EXPECT_FALSE(snap); }},
      {"tied tick counts",
       [](auto& s) {
         s.set_tick(1, 3);
         s.set_tick(0, 3);
       },
       [](const auto& snap) { EXPECT_EQ(snap->tick_count, 3U); }},
      {"more than four buffers", [](auto& s) { s.set_header_field(h::kNumBuf, 6); },
       [](const auto& snap) { EXPECT_EQ(snap->tick_count, 3U); }},
      // The copy of an empty buffer has no storage to copy into.
      {"empty buffers", [](auto& s) { s.set_header_field(h::kBufLen, 0); },
       [](const auto& snap) {
         ASSERT_TRUE(snap);
         EXPECT_EQ(snap->tick_count, 3U);
         EXPECT_FALSE(snap->speed.present);
       }},
  };
  PosixSharedObjects objects;
  for (const Condition& condition : conditions) {
    const IrsdkNames names = private_names("conditions");
    auto stand_in = vxtest::SimulatorStandIn::start(objects, names, vxtest::make_engine_image().memory());
    ASSERT_NE(stand_in, nullptr);
    condition.make(*stand_in);
    TelemetryReader reader(objects, names.memory);
    vxf::FeedStats feed;
    (void)reader.read(0.0, feed, nullptr);
    SCOPED_TRACE(condition.name);
    condition.check(reader.snapshot());
  }
}

TEST(SimulatorLink, ATickIsStampedOnlyWhenTheHeaderNamesOne) {
  PosixSharedObjects objects;
  const IrsdkNames names = private_names("stamp");
  auto stand_in = vxtest::SimulatorStandIn::start(objects, names, vxtest::make_engine_image().memory());
  ASSERT_NE(stand_in, nullptr);
  const IrsdkMapping mapping = open_irsdk_map(objects, names.memory);
  Guarded<TickStamp> stamp;

  EXPECT_TRUE(stamp_tick(mapping, stamp, 10.0));
  EXPECT_EQ(stamp.lock()->tick, 3);
  stand_in->set_header_field(h::kNumBuf, 0);
  stand_in->publish({});
  EXPECT_FALSE(stamp_tick(mapping, stamp, 20.0));
  stand_in->set_header_field(h::kNumVars, -1);
  EXPECT_FALSE(stamp_tick(mapping, stamp, 30.0));
  const TickStamp kept = *stamp.lock();
  EXPECT_TRUE(kept.has_data);
  EXPECT_EQ(kept.tick, 3);
  EXPECT_EQ(kept.time_ms, 10.0) << "an older tick never takes a later time";
}

TEST(SimulatorLink, TheStampThreadStampsEachSignalledTickAndEndsOnTheStopFlag) {
  auto objects = std::make_shared<PosixSharedObjects>();
  const IrsdkNames names = private_names("stamp-thread");
  auto stand_in = vxtest::SimulatorStandIn::start(*objects, names, vxtest::make_engine_image().memory());
  ASSERT_NE(stand_in, nullptr);
  const StampThread thread(objects, names);

  // The thread opens the event on its own time: publish until it stamps one.
  std::int32_t published = 0;
  EXPECT_TRUE(eventually([&] {
    published = stand_in->publish({});
    std::this_thread::sleep_for(2ms);
    return thread.stamp->lock()->tick == published;
  }));
}

// The system's clock, which a test can move on at once.
class ShiftedClock final : public ForceClock {
 public:
  double now_ms() override { return clock_.now_ms() + shift_ms; }
  void sleep_ms(double duration_ms) override { clock_.sleep_ms(duration_ms); }
  std::atomic<double> shift_ms{0.0};

 private:
  SystemForceClock clock_;
};

// A simulator that stops and starts again makes a new event and memory under
// the same names: once the stamp thread has heard nothing for a second, it
// lets the old ones go and stamps the new simulator's ticks.
TEST(SimulatorLink, TheStampThreadFollowsARestartedSimulator) {
  auto objects = std::make_shared<PosixSharedObjects>();
  const IrsdkNames names = private_names("restart");
  const auto image = vxtest::make_engine_image().memory();
  auto stand_in = vxtest::SimulatorStandIn::start(*objects, names, image);
  ASSERT_NE(stand_in, nullptr);
  auto clock = std::make_shared<ShiftedClock>();
  const StampThread thread(objects, names, clock);
  const SharedTickStamp& stamp = thread.stamp;
  const auto stamps_each = [&](vxtest::SimulatorStandIn& simulator) {
    return eventually([&] {
      const std::int32_t published = simulator.publish({});
      std::this_thread::sleep_for(2ms);
      const TickStamp held = *stamp->lock();
      return held.has_data && held.tick == published;
    });
  };
  EXPECT_TRUE(stamps_each(*stand_in));

  stand_in.reset();
  *stamp->lock() = TickStamp{};
  stand_in = vxtest::SimulatorStandIn::start(*objects, names, image);
  ASSERT_NE(stand_in, nullptr);
  clock->shift_ms = 1000.0;  // a second without a signal
  EXPECT_TRUE(stamps_each(*stand_in));
}

// What a writer can do to its objects behind a reader's back: cut them short.
void shrink(const std::string& name, off_t size) {
  const int fd = ::shm_open(posix_shm_name(name).value().c_str(), O_RDWR | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// The simulator's memory is outside input: memory or an event cut short
// under the running reader and stamp thread make their reads fail, never
// fault, and both go on.
TEST(SimulatorLink, MemoryOrEventCutShortUnderTheReaderAreRefusedAndReadingGoesOn) {
  struct Case {
    const char* name;
    bool memory;  // else the event
    bool keep_header;
    ReadOutcome after;
  };
  for (const Case c : {Case{"memory emptied", true, false, ReadOutcome::kRefused},
                       Case{"memory cut after the header's page", true, true, ReadOutcome::kBufferUnfit},
                       Case{"event emptied", false, false, ReadOutcome::kNewTick}}) {
    SCOPED_TRACE(c.name);
    auto objects = std::make_shared<PosixSharedObjects>();
    const IrsdkNames names = private_names("shrink");
    auto stand_in = vxtest::SimulatorStandIn::start(*objects, names, vxtest::make_engine_image().memory());
    ASSERT_NE(stand_in, nullptr);
    const StampThread stamps(objects, names);
    TelemetryReader reader(*objects, names.memory);
    vxf::FeedStats feed;
    EXPECT_TRUE(eventually([&] {
      const std::int32_t published = stand_in->publish({});
      std::this_thread::sleep_for(2ms);
      return reader.read(0.0, feed, nullptr) == ReadOutcome::kNewTick &&
             stamps.stamp->lock()->tick == published;
    }));

    // The writer's last tick, then its memory or event is cut short.
    stand_in->publish({});
    // Within a page the system reads what was cut off as zeros; whole pages
    // cut off are what would fault.
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    ASSERT_GE(stand_in->header().var_buf[0].buf_offset, page) << "the buffers lie past the first page";
    if (c.memory) {
      shrink(names.memory, c.keep_header ? page : 0);
    } else {
      shrink(names.event, 0);
    }
    EXPECT_EQ(reader.read(1.0, feed, nullptr), c.after);
    EXPECT_EQ(reader.read(2.0, feed, nullptr), c.memory ? c.after : ReadOutcome::kAlreadyRead);
    EXPECT_EQ(reader.snapshot().has_value(), c.after != ReadOutcome::kRefused);
    // The stamp thread meets the cut at its next wait or stamp, and goes on.
    if (c.memory) stand_in->signal();
    std::this_thread::sleep_for(150ms);
  }
}

// The reader and the stamp thread here, the stand-in program in its own
// process replaying a recording: the memory and the event cross the
// process boundary, sub-sample arrays included.
TEST(SimulatorLink, ARecordingReplayedByAnotherProcessIsReadTickByTick) {
  const IrsdkNames names = private_names("process");
  LinuxChildProcesses processes;
  auto spawned = processes.spawn(SIMULATOR_STAND_IN_PROGRAM,
                                 {"--memory", names.memory, "--event", names.event, "--recording",
                                  vxtest::telemetry_path("w13-redbullring-disk.ibt")});
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  SpawnedChild& stand_in = spawned.value();
  auto event = stand_in.events->next();
  ASSERT_TRUE(event && event->kind == ChildEvent::Kind::stdout_bytes) << (event ? event->text : "no output");
  ASSERT_EQ(event->text, "ready\n");

  const auto recording = vxtest::Recording::load(vxtest::telemetry_path("w13-redbullring-disk.ibt"));
  ASSERT_TRUE(recording);
  const std::vector<vxf::TelemetrySnapshot> recorded = vxtest::read_ticks(*recording);

  auto objects = std::make_shared<PosixSharedObjects>();
  auto clock = std::make_shared<SystemForceClock>();
  auto stamp = std::make_shared<Guarded<TickStamp>>();
  const CompanionStop stop = make_companion_stop();
  std::thread stamps(irsdk_reader_thread, stamp, stop, StampThreadServices{objects, clock, names});

  TelemetryReader reader(*objects, names.memory);
  vxf::FeedStats feed;
  int compared = 0;
  EXPECT_TRUE(eventually([&] {
    if (reader.read(clock->now_ms(), feed, stamp.get()) == ReadOutcome::kNewTick) {
      const vxf::TelemetrySnapshot& got = *reader.snapshot();
      // The stand-in publishes record n as tick n + 1.
      const vxf::TelemetrySnapshot& want = recorded.at((got.tick_count - 1) % recorded.size());
      EXPECT_EQ(got.torque_count, want.torque_count);
      EXPECT_EQ(got.torque_samples, want.torque_samples);
      EXPECT_EQ(got.wheel_torque, want.wheel_torque);
      EXPECT_EQ(got.max_force_nm, want.max_force_nm);
      ++compared;
    }
    return compared >= 20 && feed.latency.count > 0;
  }));
  EXPECT_GT(feed.samples.max, 0.0) << "sub-samples arrive with each tick";

  stop->store(true);
  stamps.join();
  EXPECT_TRUE(stand_in.handle->write("stop\n").ok());
  std::optional<ChildEvent> last;
  while (auto next = stand_in.events->next()) last = next;
  ASSERT_TRUE(last && last->kind == ChildEvent::Kind::terminated);
  EXPECT_EQ(last->code, 0);
  EXPECT_EQ(objects->open_view(names.memory), nullptr) << "the stand-in removed its memory";
}

}  // namespace
}  // namespace tolvek::vx
