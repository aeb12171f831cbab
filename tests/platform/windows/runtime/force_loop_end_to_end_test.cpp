// The force loop on the Windows services with real threads and processes: a
// core on 127.0.0.1 asks for it, the simulator stand-in program replays a
// recording into the named memory, the loop runs on the performance counter,
// the waitable timer and the system's tuning with the hidden tool window, the
// fake wheel receives the force, and a stop request ends it.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../simulator_process.hpp"
#include "../windows_test_support.hpp"
#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "platform/deadline_timer.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/shared_memory.hpp"
#include "platform/windows/tool_windows.hpp"
#include "support/force_loop/end_to_end_checks.hpp"
#include "support/telemetry/recording.hpp"
#include "vx_force/control/vx_control.hpp"
#include "vx_force/loop/force_loop_body.hpp"
#include "vx_force/shared/now_ms.hpp"
#include "vx_force/shared/stop_vx_force.hpp"
#include "vx_force/timing/system_force_clock.hpp"

namespace tolvek::vx {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The core's /api/vx_force on a Winsock listener of its own: one request per
// connection, every report kept, each answered by asking for the loop.
class DrivingCore {
 public:
  DrivingCore() {
    WSADATA data{};
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ::ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~DrivingCore() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    if (started_) ::WSACleanup();
  }
  DrivingCore(const DrivingCore&) = delete;
  DrivingCore& operator=(const DrivingCore&) = delete;

  bool listening() const { return port_ != 0; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<json> reports() {
    std::lock_guard hold(mutex_);
    return reports_;
  }

 private:
  void serve() {
    while (!stopping_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval pause{0, 50'000};
      if (::select(0, &readable, nullptr, nullptr, &pause) <= 0) continue;
      const SOCKET peer = ::accept(listener_, nullptr, nullptr);
      if (peer == INVALID_SOCKET) continue;
      answer(peer);
      ::closesocket(peer);
    }
  }

  void answer(SOCKET peer) {
    const DWORD patience = 5000;
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience), sizeof patience);
    std::string request;
    std::size_t head_end = std::string::npos;
    std::optional<std::size_t> body_length;
    char chunk[4096];
    for (;;) {
      if (head_end == std::string::npos) {
        head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos) body_length = content_length(request.substr(0, head_end));
      }
      if (head_end != std::string::npos && request.size() >= head_end + 4 + body_length.value_or(0)) break;
      const int got = ::recv(peer, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      request.append(chunk, static_cast<std::size_t>(got));
    }
    const bool wanted = request.rfind("POST /api/vx_force ", 0) == 0;
    if (wanted) {
      auto body = read_json<json>(request.substr(head_end + 4, body_length.value_or(0)));
      std::lock_guard hold(mutex_);
      reports_.push_back(body.ok() ? body.value()["report"] : json());
    }
    const std::string content =
        wanted ? R"({"run": true, "drive": true, "cap": 0.8, "mode": "mirror"})" : R"({"error": "not here"})";
    const std::string reply =
        std::string(wanted ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(content.size()) +
        "\r\nConnection: close\r\n\r\n" + content;
    ::send(peer, reply.data(), static_cast<int>(reply.size()), 0);
    ::shutdown(peer, SD_SEND);
  }

  static std::size_t content_length(std::string head) {
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
  }

  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<json> reports_;
};

// A private APPDATA for the log, removed afterwards; the old value is put back.
class PrivateAppData {
 public:
  PrivateAppData() : dir_(test::fresh_temp_dir()) {
    std::wstring old(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", old.data(), static_cast<DWORD>(old.size()));
    if (length > 0 && length < old.size()) old_ = old.substr(0, length);
    ::SetEnvironmentVariableW(L"APPDATA", dir_.c_str());
  }
  ~PrivateAppData() {
    ::SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivateAppData(const PrivateAppData&) = delete;
  PrivateAppData& operator=(const PrivateAppData&) = delete;
  std::filesystem::path log_file() const { return dir_ / L"Tolvek" / L"tolvek.log"; }

 private:
  std::filesystem::path dir_;
  std::optional<std::wstring> old_;
};

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Writes per second between two moments of the fake wheel's record.
double writes_per_second(const std::vector<FakeWheelStep>& writes, double from_ms, double to_ms) {
  std::size_t inside = 0;
  for (const FakeWheelStep& write : writes)
    inside += write.time_ms >= from_ms && write.time_ms < to_ms ? 1 : 0;
  return to_ms > from_ms ? static_cast<double>(inside) * 1000.0 / (to_ms - from_ms) : 0.0;
}

TEST(WindowsForceLoopEndToEnd, ARecordingReplayedByTheSimulatorDrivesTheWheelUntilStopped) {
  PrivateAppData appdata;
  reset_log();
  const IrsdkNames names{test::unique_local_name("Memory"), test::unique_local_name("Event")};
  const std::string recording_file = vxtest::telemetry_path("w13-redbullring-disk.ibt");
  const auto recording = vxtest::Recording::load(recording_file);
  ASSERT_TRUE(recording) << recording_file;
  const std::vector<vxf::TelemetrySnapshot> recorded = vxtest::read_ticks(*recording);

  // The recording carries no force-feedback, garage or replay flag: the
  // stand-in declares them, the simulator's own force feedback off.
  test::SimulatorProcess stand_in({L"--memory", wide(names.memory), L"--event", wide(names.event),
                                   L"--recording", wide(recording_file), L"--add", L"SteeringFFBEnabled=0",
                                   L"--add", L"IsInGarage=0", L"--add", L"IsReplayPlaying=0", L"--set",
                                   L"IsOnTrack=1"});
  ASSERT_TRUE(stand_in.ready()) << stand_in.error();

  auto wheel = std::make_shared<FakeWheel>([] { return now_ms(); });
  wheel->attach("Fake Wheel", ControllerKind::kDriving);
  ForceServices force{make_shared_objects(),
                      wheel,
                      std::make_shared<ToolWindows>(),
                      std::make_shared<SystemForceClock>(),
                      [] { return make_deadline_timer(); },
                      names};
  ASSERT_NE(make_deadline_timer(), nullptr) << "the waitable timer is there";
  auto shared = std::make_shared<VxShared>();
  DrivingCore core;
  ASSERT_TRUE(core.listening());
  ThreadForceLoopStarter starter(force_loop_body(force));
  HttpCoreLink link(core.base_url());
  VxControl control(shared, starter, link);
  test::ControlTurns control_turns(control);

  // Past the fade-in, with a second of ticks sent.
  EXPECT_TRUE(test::eventually([&] { return test::driving_steadily(*shared, *wheel); }));
  // A second of steady driving, for the write rate.
  const double measured_from = now_ms();
  std::this_thread::sleep_for(1s);
  const double measured_to = now_ms();
  const VxStatus driving = *shared->status.lock();

  const std::vector<FakeWheelStep> writes = wheel->steps_named("write");
  EXPECT_TRUE(test::follows_recorded_torque(driving.sent, recorded, writes));

  // The core hears the loop driving.
  EXPECT_TRUE(test::eventually([&] {
    const auto reports = core.reports();
    return !reports.empty() && reports.back().value("state", "") == "driving";
  }));
  const json report = core.reports().back();
  EXPECT_EQ(report["wheel"], "Fake Wheel");
  EXPECT_EQ(report["iracing"], true);

  // Closing: the stop request ends the loop and lets the wheel go.
  SteadyLoopClock clock;
  const auto asked = std::chrono::steady_clock::now();
  stop_vx_force(*shared, clock);
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(test::stopped_and_let_go(*shared, *wheel, test::read_file(appdata.log_file())));

  // Figures of this machine, shown and not judged.
  std::printf("[ figures  ] %.0f writes per second; the stop took %.1f ms\n",
              writes_per_second(writes, measured_from, measured_to),
              std::chrono::duration<double, std::milli>(waited).count());
  std::printf("[ figures  ] the loop's own measure: %s\n", report["measure"].dump().c_str());

  control_turns.stop();
  EXPECT_EQ(stand_in.stop(), std::optional<DWORD>(0));
  // The companion threads saw the stop flag within one of their waits.
  std::this_thread::sleep_for(150ms);
}

}  // namespace
}  // namespace tolvek::vx
