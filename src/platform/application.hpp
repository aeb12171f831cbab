// The desktop application framework: an application is assembled from
// plugins, managed state and a set-up hook, then runs an event loop that
// holds the main thread until the process exits. Back-ends (headless/, and
// later others) implement `App` and `AppPlatform`; the desktop back-end
// chosen at build time makes the platform (`platform_factory.hpp`).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/typed_slots.hpp"

namespace tolvek {

class App;
// The handle every part of the shell holds; usable from any thread.
using AppHandle = std::shared_ptr<App>;

// What the event loop reports to the run-event handler, on its own thread.
// Window events, close requests included, are not among them: they take the
// one route of WebWindows::set_event_handler.
struct RunEvent {
  enum class Kind {
    ready,           // after the set-up hook, before any task
    stop_requested,  // the system asked the program to stop (Ctrl+C, a service stop)
    exit_requested,  // an exit was asked for; the loop ends next
    exit,            // the loop has ended; last event of all
  };
  Kind kind = Kind::ready;
  int exit_code = 0;  // exit_requested, exit
};

using SetupHook = std::function<Result<Unit>(const AppHandle&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;
using Task = std::function<void()>;

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // The managed state of type T, handed over by the builder.
  template <class T>
  T& state() const {
    return states_.get<T>();
  }
  // A platform service (windows, tray, shortcuts, monitors, child processes),
  // or nullptr when this back-end has none of that kind.
  template <class S>
  S* service() const {
    return services_.find<S>();
  }
  // The same service shared, for a thread that may outlive the application.
  template <class S>
  std::shared_ptr<S> shared_service() const {
    return services_.find_shared<S>();
  }
  // Back-ends and tests add the services this application offers, before
  // the event loop runs.
  template <class S>
  void provide(std::shared_ptr<S> service) {
    services_.put(std::move(service));
  }

  // Runs the task on the event-loop thread, after the tasks posted before it.
  // Answers false when the loop has already ended.
  virtual bool post(Task task) = 0;
  // Asks the loop to end with the code. Answers false when it already ended.
  virtual bool request_exit(int code) = 0;
  // Hands the event (a stop request) to the run-event handler on the loop
  // thread, after the tasks posted before it. An event given before the loop
  // runs waits for it. Answers false when the loop has already ended.
  virtual bool dispatch(RunEvent event) = 0;
  // Ends the process with the code at once, from any thread: the exit event
  // first, unless the loop has delivered it already, so the exit handling
  // runs on this way out too; then the framework's clean-up.
  [[noreturn]] virtual void exit_now(int code) = 0;
  virtual bool on_event_loop_thread() const = 0;
  // Runs the set-up hook, then the loop, on the calling thread; returns the
  // exit code once the loop has ended. A failed set-up, or a failure that
  // escapes a task, is a panic of the loop thread (logged by the panic hook)
  // and ends it with code 1. However the loop ends, the exit event is
  // delivered, once, as the last event of all.
  virtual int run(RunEventHandler handler) = 0;

 protected:
  TypedSlots states_;
  TypedSlots services_;
};

// A framework extension added to the builder. It is attached to the built
// application before the event loop runs, so it can hook into its services.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void attach(const AppHandle& /*app*/) {}
};

class AppBuilder {
 public:
  AppBuilder& plugin(std::shared_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    states_.put(std::move(state));
    return *this;
  }
  AppBuilder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }

  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
  const TypedSlots& states() const { return states_; }
  const SetupHook& setup_hook() const { return setup_; }

 private:
  std::vector<std::shared_ptr<Plugin>> plugins_;
  TypedSlots states_;
  SetupHook setup_;
};

class AppPlatform {
 public:
  virtual ~AppPlatform() = default;
  // Builds the application; the error text says why it could not be built.
  virtual Result<AppHandle> build(const AppBuilder& builder) = 0;
};

}  // namespace tolvek
