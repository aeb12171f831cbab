// The application framework without a screen: the event loop is a task
// queue on the thread that calls run(). Tests drive it by posting tasks and
// events and read back what the loop did from its record.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/application.hpp"

namespace tolvek {

class HeadlessApp final : public App {
 public:
  using ExitNow = std::function<void(int code)>;

  HeadlessApp(const AppBuilder& builder, ExitNow exit_now);

  bool post(Task task) override;
  bool request_exit(int code) override;
  bool dispatch(RunEvent event) override;
  [[noreturn]] void exit_now(int code) override;
  bool on_event_loop_thread() const override;
  int run(RunEventHandler handler) override;

  // "setup", "ready", "close requested main (kept)", "exit requested 0", "exit 0", ...
  std::vector<std::string> record() const;

 private:
  struct Item {
    Task task;
    std::optional<int> exit_code;
  };
  bool enqueue(Item item);
  void note(std::string line);
  // Hands an event to the run-event handler and notes it.
  void deliver(const RunEvent& event);
  // The exit event, at most once whichever way out comes first.
  void deliver_exit(int code);

  SetupHook setup_;
  ExitNow exit_now_;
  mutable std::mutex mutex_;
  // Set while run() is running.
  RunEventHandler handler_;
  bool exit_delivered_ = false;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  bool ended_ = false;
  std::thread::id loop_thread_;
  std::vector<std::string> record_;
};

struct HeadlessOptions {
  // When set, building fails with this text.
  std::optional<std::string> build_error;
  // Called with each application right after it is built (services, ...).
  std::function<void(HeadlessApp&)> on_built;
  // What exit_now does after the clean-up; ending the process by default.
  HeadlessApp::ExitNow exit_now;
};

class HeadlessPlatform final : public AppPlatform {
 public:
  explicit HeadlessPlatform(HeadlessOptions options = {}) : options_(std::move(options)) {}
  Result<AppHandle> build(const AppBuilder& builder) override;

 private:
  HeadlessOptions options_;
};

}  // namespace tolvek
