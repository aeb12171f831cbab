#include "platform/gtk/gtk_app.hpp"

#include <gtk/gtk.h>

#include "base/panic.hpp"
#include "platform/process_end.hpp"

namespace tolvek {
namespace {

RunEvent loop_event(RunEvent::Kind kind, int exit_code = 0) {
  RunEvent event;
  event.kind = kind;
  event.exit_code = exit_code;
  return event;
}

}  // namespace

// GTK belongs to the thread that started it, which builds the application
// and then runs its loop.
GtkApp::GtkApp(const AppBuilder& builder)
    : setup_(builder.setup_hook()), loop_thread_(std::this_thread::get_id()) {
  states_ = builder.states();
}

GtkApp::~GtkApp() {
  std::lock_guard lock(mutex_);
  if (drain_source_ != 0) g_source_remove(drain_source_);
}

bool GtkApp::post(Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(task));
  if (drain_source_ == 0) {
    // The default main context is GTK's; adding a source to it wakes the loop
    // from any thread.
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain_source, this, nullptr);
  }
  return true;
}

int GtkApp::drain_source(void* self) {
  static_cast<GtkApp*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void GtkApp::drain() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    drain_source_ = 0;
    tasks.swap(queue_);
  }
  while (!tasks.empty()) {
    Task task = std::move(tasks.front());
    tasks.pop_front();
    guard([&] { task(); });
    if (stopping()) {
      // What is left runs after the exit, as on every other back-end: never.
      return;
    }
  }
}

bool GtkApp::stopping() const {
  std::lock_guard lock(mutex_);
  return exit_code_.has_value() || failure_ != nullptr;
}

void GtkApp::guard(const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    // An exception must not cross GTK's C frames: the loop stops and run()
    // reports it as a failure of the loop thread.
    {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    // Outside the main loop (the set-up, the exit) there is nothing to quit.
    if (gtk_main_level() > 0) gtk_main_quit();
  }
}

bool GtkApp::request_exit(int code) {
  return post([this, code] {
    {
      std::lock_guard lock(mutex_);
      if (exit_code_) return;
      exit_code_ = code;
    }
    gtk_main_quit();
  });
}

bool GtkApp::dispatch(RunEvent event) {
  std::weak_ptr<GtkApp> weak = std::static_pointer_cast<GtkApp>(shared_from_this());
  return post([weak, event] {
    if (auto self = weak.lock()) self->deliver(event);
  });
}

void GtkApp::exit_now(int code) {
  deliver_exit(code);
  end_process_now(code);
}

bool GtkApp::on_event_loop_thread() const {
  std::lock_guard lock(mutex_);
  return !ended_ && loop_thread_ == std::this_thread::get_id();
}

void GtkApp::deliver(const RunEvent& event) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (!handler) return;
  const AppHandle self = shared_from_this();
  guard([&] { handler(self, event); });
}

void GtkApp::deliver_exit(int code) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (exit_delivered_) return;
    exit_delivered_ = true;
    handler = handler_;
  }
  if (!handler) return;
  const AppHandle self = shared_from_this();
  run_guarded([&] { handler(self, loop_event(RunEvent::Kind::exit, code)); });
}

int GtkApp::run(RunEventHandler handler) {
  const AppHandle self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  int exit_code = 1;
  bool finished = false;
  run_guarded([&] {
    if (setup_) {
      auto done = setup_(self);
      if (!done.ok()) panic("Failed to setup app: " + done.error());
    }
    deliver(loop_event(RunEvent::Kind::ready));
    if (!stopping()) gtk_main();
    // A failure a guarded body kept for run() is reported here, as a panic
    // of the loop thread.
    const auto rethrow_failure = [this] {
      std::exception_ptr failure;
      {
        std::lock_guard lock(mutex_);
        failure = failure_;
      }
      if (failure) std::rethrow_exception(failure);
    };
    rethrow_failure();
    {
      std::lock_guard lock(mutex_);
      exit_code = exit_code_.value_or(1);
    }
    deliver(loop_event(RunEvent::Kind::exit_requested, exit_code));
    rethrow_failure();
    finished = true;
  });
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  // Dropping them here answers every thread waiting in call().
  dropped.clear();
  if (!finished) exit_code = 1;
  // The exit handling runs however the loop ended, a failure included, so
  // nothing the shell started (the core above all) is left behind.
  deliver_exit(exit_code);
  std::lock_guard lock(mutex_);
  handler_ = nullptr;
  return exit_code;
}

Result<AppHandle> GtkPlatform::build(const AppBuilder& builder) {
  auto app = std::make_shared<GtkApp>(builder);
  if (on_built_) on_built_(*app);
  for (const auto& plugin : builder.plugins()) plugin->attach(app);
  return AppHandle(app);
}

}  // namespace tolvek
