// The application framework on GTK: the event loop is GTK's main loop on the
// thread that calls run(). Every GTK and WebKit call happens on that thread;
// other threads hand their work over with post() or call().
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/application.hpp"

namespace tolvek {

class GtkApp final : public App {
 public:
  explicit GtkApp(const AppBuilder& builder);
  ~GtkApp() override;

  bool post(Task task) override;
  bool request_exit(int code) override;
  bool dispatch(RunEvent event) override;
  [[noreturn]] void exit_now(int code) override;
  bool on_event_loop_thread() const override;
  int run(RunEventHandler handler) override;

  // Runs `work` on the event-loop thread and answers its result to the
  // calling thread; runs it at once when called there. Empty when the loop
  // has ended before the work could run.
  template <class Work>
  auto call(Work work) -> std::optional<std::invoke_result_t<Work&>> {
    using Answer = std::invoke_result_t<Work&>;
    if (on_event_loop_thread()) return work();
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    if (!post([answer, work = std::move(work)]() mutable { answer->set_value(work()); })) return std::nullopt;
    try {
      return future.get();
    } catch (const std::future_error&) {
      // The loop ended with the work still queued: it never runs.
      return std::nullopt;
    }
  }

  // Runs a body called from GTK's C code, which no exception may cross: a
  // failure stops the loop and run() reports it.
  void guard(const std::function<void()>& body);

 private:
  void drain();
  static int drain_source(void* self);
  // Whether the loop is about to end (an exit asked for, or a failure).
  bool stopping() const;
  // Hands a run event to the run-event handler, on the event-loop thread.
  void deliver(const RunEvent& event);
  // The exit event, at most once whichever way out comes first.
  void deliver_exit(int code);

  SetupHook setup_;
  mutable std::mutex mutex_;
  // Set while run() is running.
  RunEventHandler handler_;
  bool exit_delivered_ = false;
  std::deque<Task> queue_;
  unsigned drain_source_ = 0;
  std::exception_ptr failure_;
  bool ended_ = false;
  std::optional<int> exit_code_;
  std::thread::id loop_thread_;
};

// Builds GTK applications; the back-end's services are added to each by
// `on_built`.
class GtkPlatform final : public AppPlatform {
 public:
  explicit GtkPlatform(std::function<void(GtkApp&)> on_built) : on_built_(std::move(on_built)) {}
  Result<AppHandle> build(const AppBuilder& builder) override;

 private:
  std::function<void(GtkApp&)> on_built_;
};

}  // namespace tolvek
