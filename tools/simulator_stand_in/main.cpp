// The simulator stand-in as a program: replays a recording into the named
// telemetry memory at the simulator's 60 Hz, signalling each tick, so a
// reader in another process can be tested against it.
//
//   simulator-stand-in [--recording FILE] [--memory NAME] [--event NAME]
//                      [--ticks N] [--rate HZ] [--set VARIABLE=VALUE]...
//                      [--add FLAG=VALUE]... [--status N] [--tick-rate N]
//
// --add declares a one-byte flag the recording lacks (recordings have no
// SteeringFFBEnabled, for one) and gives it a value; --set changes a
// variable the recording has.
//
// Prints "ready" once the memory and the event exist, then publishes N
// ticks (0: until stopped), looping over the recording. A line or the end of
// the standard input stops it, as does a stop signal. On every way out but a
// kill the memory and the event are removed, and only then "done" is
// printed; an output nobody reads any more does not end it early.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/closed_output.hpp"
#include "platform/shared_memory.hpp"
#include "platform/stop_signals.hpp"
#include "support/simulator/simulator_stand_in.hpp"

namespace {

struct Options {
  std::string recording = vxtest::telemetry_path("w13-redbullring-disk.ibt");
  tolvek::vx::IrsdkNames names;
  long ticks = 0;
  double rate_hz = 60.0;
  std::vector<std::pair<std::string, double>> overrides;
  std::vector<std::string> added;
  std::optional<std::int32_t> status;
  std::optional<std::int32_t> tick_rate;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--recording") {
      options.recording = value;
    } else if (flag == "--memory") {
      options.names.memory = value;
    } else if (flag == "--event") {
      options.names.event = value;
    } else if (flag == "--ticks") {
      options.ticks = std::stol(value);
    } else if (flag == "--rate") {
      options.rate_hz = std::stod(value);
    } else if (flag == "--status") {
      options.status = std::stoi(value);
    } else if (flag == "--tick-rate") {
      options.tick_rate = std::stoi(value);
    } else if (flag == "--add") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) return false;
      options.added.push_back(value.substr(0, equals));
      options.overrides.emplace_back(value.substr(0, equals), std::stod(value.substr(equals + 1)));
    } else if (flag == "--set") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) return false;
      options.overrides.emplace_back(value.substr(0, equals), std::stod(value.substr(equals + 1)));
    } else {
      return false;
    }
  }
  return options.rate_hz > 0.0;
}

// Replays until the ticks are out or `stopping` is raised; the memory and
// the event are gone when it returns, also by an exception.
int replay(const Options& options, const std::atomic<bool>& stopping) {
  const auto recording = vxtest::Recording::load(options.recording);
  if (!recording) {
    std::cerr << "simulator-stand-in: cannot read " << options.recording << "\n";
    return 1;
  }
  const auto ticks = vxtest::recorded_buffers(*recording);
  if (ticks.empty()) {
    std::cerr << "simulator-stand-in: no ticks in " << options.recording << "\n";
    return 1;
  }
  const auto objects = tolvek::make_shared_objects();
  auto stand_in = vxtest::SimulatorStandIn::start(*objects, options.names,
                                                  vxtest::image_of(*recording, 3, options.added));
  if (!stand_in) {
    std::cerr << "simulator-stand-in: cannot create " << options.names.memory << " or " << options.names.event
              << "\n";
    return 1;
  }
  namespace h = vxf::irsdk_header_field;
  if (options.status) stand_in->set_header_field(h::kStatus, *options.status);
  if (options.tick_rate) stand_in->set_header_field(h::kTickRate, *options.tick_rate);
  for (const auto& [name, value] : options.overrides) stand_in->set_override(name, value);
  std::cout << "ready" << std::endl;

  const auto period = std::chrono::duration<double, std::milli>(1000.0 / options.rate_hz);
  auto next = std::chrono::steady_clock::now();
  for (long published = 0; !stopping && (options.ticks == 0 || published < options.ticks); ++published) {
    stand_in->publish(ticks[static_cast<std::size_t>(published) % ticks.size()]);
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    std::this_thread::sleep_until(next);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    if (!parse(argc, argv, options)) {
      std::cerr << "usage: simulator-stand-in [--recording FILE] [--memory NAME] [--event NAME] [--ticks N] "
                   "[--rate HZ] [--set VARIABLE=VALUE]... [--add FLAG=VALUE]... [--status N] "
                   "[--tick-rate N]\n";
      return 2;
    }
  } catch (const std::exception&) {
    std::cerr << "simulator-stand-in: a number could not be read\n";
    return 2;
  }

  // Whoever started it may stop reading before it stops (a script's exit
  // trap): the last words must not end it before its objects are gone.
  tolvek::keep_running_when_output_closes();
  static std::atomic<bool> stopping{false};
  tolvek::on_stop_request([] { stopping = true; });
  std::thread([] {
    std::string line;
    std::getline(std::cin, line);
    stopping = true;
  }).detach();

  try {
    const int code = replay(options, stopping);
    if (code == 0) std::cout << "done" << std::endl;
    return code;
  } catch (const std::exception& failure) {
    std::cerr << "simulator-stand-in: " << failure.what() << "\n";
    return 1;
  }
}
