// The wheel-button forwarder against SDL2 virtual joysticks and a real HTTP
// peer for the core, beside a loop that waits in SDL_WaitEventTimeout (which,
// with joysticks attached, looks for events every millisecond).
//
// A virtual joystick is the kind of back-end that compares state snapshots:
// a press is seen only if some look falls inside it. Each round waits a
// random time (so the plug-in falls anywhere in the forwarder's pause), plugs
// a controller in and presses 30 buttons for 20 ms, one every 50 ms, then
// taps 20 buttons for 2 ms, one every 30 ms. A press made before the
// forwarder has opened the controller cannot be seen by anyone and counts as
// lost.
//
// Counters: time from plug-in to the controller's opening (median, max) and
// to the first press that reached the core, 20 ms presses lost in the first
// 1.5 s and those lost from 250 ms after the plug-in on, press-to-core
// latency (median, p99, max) and the presses later than 20 ms, 2 ms taps
// lost, and the loop thread's CPU share with no controller and with one
// open. TOLVEK_BUTTONS_BENCH_ROUNDS sets the rounds (default 10).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "core_link/core_link.hpp"
#include "main/inputs/wheel_buttons.hpp"
#include "platform/headless/scripted_force_feedback_devices.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"

// SDL2 keeps a small error buffer per thread that it frees only for threads
// it created itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2"; }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tolvek::CoreLink;
using tolvek::HttpCoreLink;

constexpr int kPresses = 30;
constexpr auto kPressEvery = 50ms;
constexpr auto kPressHeld = 20ms;
constexpr auto kCountedFrom = 250ms;
constexpr int kTaps = 20;
constexpr auto kTapEvery = 30ms;
constexpr auto kTapHeld = 2ms;
constexpr auto kCpuStretch = 10s;

double ms(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

int rounds() {
  const char* text = std::getenv("TOLVEK_BUTTONS_BENCH_ROUNDS");
  const int count = text != nullptr ? std::atoi(text) : 10;
  return count > 0 ? count : 10;
}

// The core's side of /api/controls: when each button's press arrived.
class ControlsCore {
 public:
  ControlsCore()
      : server_([this](httplib::Server& s) {
          s.Post("/api/controls", [this](const httplib::Request& request, httplib::Response& response) {
            const auto now = Clock::now();
            const int button = nlohmann::json::parse(request.body)["press"]["button"].get<int>();
            std::lock_guard lock(mutex_);
            arrivals_.emplace(button, now);  // the first arrival of a button counts
            response.set_content("{}", "application/json");
          });
        }) {}

  std::string base_url() const { return server_.base_url(); }

  std::map<int, Clock::time_point> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(arrivals_, {});
  }

 private:
  std::mutex mutex_;
  std::map<int, Clock::time_point> arrivals_;
  tolvek::test::TestHttpServer server_;
};

// A loop thread and its CPU clock; `stop` ends it.
class LoopThread {
 public:
  LoopThread(std::function<void(std::stop_token)> body, std::function<void()> wake)
      : wake_(std::move(wake)), thread_(std::move(body)) {
    pthread_getcpuclockid(thread_.native_handle(), &cpu_clock_);
  }
  ~LoopThread() {
    thread_.request_stop();
    wake_();
    thread_.join();
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  double cpu_ms() const {
    timespec spent{};
    clock_gettime(cpu_clock_, &spent);
    return static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
  }

 private:
  std::function<void()> wake_;
  std::jthread thread_;
  clockid_t cpu_clock_{};
};

// The reference: every added controller opened, every press posted, and the
// wait left to SDL_WaitEventTimeout with a one-second time-out.
void wait_event_loop(CoreLink& core, std::stop_token stop) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_Init(0) != 0 || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 ||
      SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    return;
  }
  std::map<SDL_JoystickID, SDL_Joystick*> open;
  SDL_Event event;
  while (!stop.stop_requested()) {
    if (SDL_WaitEventTimeout(&event, 1000) == 0) continue;
    if (event.type == SDL_JOYDEVICEADDED) {
      if (SDL_Joystick* joystick = SDL_JoystickOpen(event.jdevice.which)) {
        open[SDL_JoystickInstanceID(joystick)] = joystick;
      }
    } else if (event.type == SDL_JOYDEVICEREMOVED) {
      if (const auto it = open.find(event.jdevice.which); it != open.end()) {
        SDL_JoystickClose(it->second);
        open.erase(it);
      }
    } else if (event.type == SDL_JOYBUTTONDOWN) {
      if (const auto it = open.find(event.jbutton.which); it != open.end()) {
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(it->second), guid, sizeof guid);
        tolvek::post_wheel_button(core, guid, SDL_JoystickName(it->second), event.jbutton.button);
      }
    }
  }
  for (const auto& [id, joystick] : open) SDL_JoystickClose(joystick);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void wake_sdl_waiter() {
  SDL_Event wake{};
  wake.type = SDL_USEREVENT;
  SDL_PushEvent(&wake);
}

// A virtual controller plugged in for one round. Its presses go through the
// loop's own open handle: the bench holds none, so that SDL2 makes button
// events only for a controller the loop has opened.
class PluggedController {
 public:
  PluggedController() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.nbuttons = kPresses + kTaps;
    desc.vendor_id = 0x16c0;
    desc.product_id = 0x05e1;
    desc.name = "Bench Button Box";
    plugged_ = Clock::now();
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    id_ = index >= 0 ? SDL_JoystickGetDeviceInstanceID(index) : -1;
  }
  ~PluggedController() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    // The loop closes its handle when it handles the removal.
    const auto deadline = Clock::now() + 5s;
    while (SDL_JoystickFromInstanceID(id_) != nullptr && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }
  PluggedController(const PluggedController&) = delete;
  PluggedController& operator=(const PluggedController&) = delete;

  bool attached() const { return id_ >= 0; }
  Clock::time_point plugged() const { return plugged_; }
  std::optional<Clock::time_point> opened() const { return opened_; }

  // Waits until `deadline`, noting when the loop opens the controller.
  void wait_until(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      opened_now();
      std::this_thread::sleep_for(std::min<Clock::duration>(1ms, deadline - Clock::now()));
    }
  }

  // Holds `button` down from now for `held`; false when the loop has not
  // opened the controller, so nothing can see the press.
  bool press(int button, Clock::duration held) {
    SDL_Joystick* joystick = opened_now();
    if (joystick == nullptr) return false;
    const auto start = Clock::now();
    SDL_JoystickSetVirtualButton(joystick, button, SDL_PRESSED);
    wait_until(start + held);
    SDL_JoystickSetVirtualButton(joystick, button, SDL_RELEASED);
    return true;
  }

 private:
  SDL_Joystick* opened_now() {
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id_);
    if (joystick != nullptr && !opened_) opened_ = Clock::now();
    return joystick;
  }

  SDL_JoystickID id_ = -1;
  Clock::time_point plugged_;
  std::optional<Clock::time_point> opened_;
};

struct Figures {
  std::vector<double> seen_ms;
  std::vector<double> first_press_ms;
  std::vector<double> latency_ms;
  int presses = 0;
  int lost = 0;
  int counted = 0;  // pressed from 250 ms after the plug-in on
  int counted_lost = 0;
  int late = 0;  // reached the core more than 20 ms after it began
  int taps = 0;
  int taps_lost = 0;
};

void one_round(ControlsCore& core, std::mt19937& random, Figures& figures) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1000)(random)));
  PluggedController controller;
  if (!controller.attached()) return;
  const auto plugged = controller.plugged();
  std::vector<Clock::time_point> downs(kPresses + kTaps);
  for (int k = 0; k < kPresses; ++k) {
    controller.wait_until(plugged + k * kPressEvery);
    downs[static_cast<std::size_t>(k)] = Clock::now();
    controller.press(k, kPressHeld);
  }
  const auto taps_start = plugged + kPresses * kPressEvery;
  for (int k = 0; k < kTaps; ++k) {
    controller.wait_until(taps_start + k * kTapEvery);
    downs[static_cast<std::size_t>(kPresses + k)] = Clock::now();
    controller.press(kPresses + k, kTapHeld);
  }
  controller.wait_until(Clock::now() + 300ms);  // the last posts arrive
  const auto arrivals = core.take();

  if (controller.opened()) figures.seen_ms.push_back(ms(*controller.opened() - plugged));
  std::optional<Clock::time_point> first;
  for (int k = 0; k < kPresses + kTaps; ++k) {
    const auto down = downs[static_cast<std::size_t>(k)];
    const auto arrived = arrivals.find(k);
    const bool lost = arrived == arrivals.end();
    if (!lost) {
      figures.latency_ms.push_back(ms(arrived->second - down));
      figures.late += arrived->second - down > 20ms ? 1 : 0;
      if (!first || arrived->second < *first) first = arrived->second;
    }
    if (k >= kPresses) {
      ++figures.taps;
      figures.taps_lost += lost ? 1 : 0;
      continue;
    }
    ++figures.presses;
    figures.lost += lost ? 1 : 0;
    if (down - plugged >= kCountedFrom) {
      ++figures.counted;
      figures.counted_lost += lost ? 1 : 0;
    }
  }
  if (first) figures.first_press_ms.push_back(ms(*first - plugged));
}

double cpu_share(const LoopThread& loop, Clock::duration stretch) {
  const double cpu_before = loop.cpu_ms();
  const auto start = Clock::now();
  std::this_thread::sleep_for(stretch);
  const double wall = ms(Clock::now() - start);
  return 100.0 * (loop.cpu_ms() - cpu_before) / wall;
}

// Runs the rounds and the CPU stretches against the loop `start` makes.
void measure(benchmark::State& state, const std::function<std::unique_ptr<LoopThread>(CoreLink&)>& start) {
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  tolvek::test::TempAppData appdata;  // the forwarder's log lines go there
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  for (auto _ : state) {
    ControlsCore core;
    HttpCoreLink link(core.base_url());
    auto loop = start(link);
    std::this_thread::sleep_for(1500ms);  // SDL2 started, nothing attached
    const double idle_cpu = cpu_share(*loop, kCpuStretch);
    double watching_cpu = 0.0;
    {
      PluggedController controller;
      controller.wait_until(Clock::now() + 2s);
      watching_cpu = cpu_share(*loop, kCpuStretch);
    }
    std::mt19937 random(1);
    Figures figures;
    for (int round = 0; round < rounds(); ++round) one_round(core, random, figures);

    const auto max_of = [](const std::vector<double>& v) {
      return v.empty() ? 0.0 : *std::ranges::max_element(v);
    };
    state.counters["seen_p50_ms"] = percentile(figures.seen_ms, 0.5);
    state.counters["seen_max_ms"] = max_of(figures.seen_ms);
    state.counters["first_press_max_ms"] = max_of(figures.first_press_ms);
    state.counters["lost_20ms"] = figures.lost;
    state.counters["presses_20ms"] = figures.presses;
    state.counters["lost_20ms_from_250ms"] = figures.counted_lost;
    state.counters["presses_from_250ms"] = figures.counted;
    state.counters["latency_p50_ms"] = percentile(figures.latency_ms, 0.5);
    state.counters["latency_p99_ms"] = percentile(figures.latency_ms, 0.99);
    state.counters["latency_max_ms"] = max_of(figures.latency_ms);
    state.counters["later_than_20ms"] = figures.late;
    state.counters["taps_2ms_lost_pct"] = figures.taps > 0 ? 100.0 * figures.taps_lost / figures.taps : 0.0;
    state.counters["idle_cpu_pct"] = idle_cpu;
    state.counters["watching_cpu_pct"] = watching_cpu;
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void BM_WheelButtonForwarder(benchmark::State& state) {
  tolvek::ScriptedForceFeedbackDevices devices;
  measure(state, [&devices](CoreLink& core) {
    return std::make_unique<LoopThread>(
        [&devices, &core](std::stop_token stop) { tolvek::wheel_buttons_thread(devices, core, stop); },
        wake_sdl_waiter);
  });
}

// The forwarder as it was first tuned, looking once a second while no
// controller is open: what the shorter idle pause buys and costs.
void BM_WheelButtonForwarderIdleOneSecond(benchmark::State& state) {
  tolvek::ScriptedForceFeedbackDevices devices;
  measure(state, [&devices](CoreLink& core) {
    return std::make_unique<LoopThread>(
        [&devices, &core](std::stop_token stop) {
          tolvek::wheel_buttons_thread(devices, core, stop,
                                       {std::chrono::milliseconds(10), std::chrono::seconds(1)});
        },
        wake_sdl_waiter);
  });
}

void BM_WaitEventLoop(benchmark::State& state) {
  measure(state, [](CoreLink& core) {
    return std::make_unique<LoopThread>([&core](std::stop_token stop) { wait_event_loop(core, stop); },
                                        wake_sdl_waiter);
  });
}

BENCHMARK(BM_WheelButtonForwarder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WheelButtonForwarderIdleOneSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaitEventLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
