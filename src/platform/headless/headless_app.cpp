/*
 * Runs the application's event loop as a queue of items on the thread that calls run(); each item
 * is either a task or an exit request carrying a code. post, request_exit and dispatch all enqueue
 * under one mutex and wake the loop, and they are refused once run() has ended. run() delivers
 * "ready", runs items in order up to the first exit request, then delivers "exit requested" and,
 * at most once, "exit". Delivered events and setup are noted in a text record for tests to read.
 */
#include "platform/headless/headless_app.hpp"

#include "base/panic.hpp"
#include "platform/process_end.hpp"

namespace tolvek {

namespace {

std::string describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::ready:
      return "ready";
    case RunEvent::Kind::stop_requested:
      return "stop requested";
    case RunEvent::Kind::exit_requested:
      return "exit requested " + std::to_string(event.exit_code);
    case RunEvent::Kind::exit:
      return "exit " + std::to_string(event.exit_code);
  }
  return "";
}

RunEvent loop_event(RunEvent::Kind kind, int exit_code = 0) {
  RunEvent event;
  event.kind = kind;
  event.exit_code = exit_code;
  return event;
}

}  // namespace

HeadlessApp::HeadlessApp(const AppBuilder& builder, ExitNow exit_now)
    : setup_(builder.setup_hook()), exit_now_(std::move(exit_now)) {
  states_ = builder.states();
}

bool HeadlessApp::enqueue(Item item) {
  {
    std::lock_guard lock(mutex_);
    // After run() has ended, nothing is queued and the caller gets false.
    if (ended_) return false;
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
  return true;
}

bool HeadlessApp::post(Task task) { return enqueue(Item{std::move(task), std::nullopt}); }

// The task stays empty; the loop checks exit_code before calling the task, so it is never called.
bool HeadlessApp::request_exit(int code) { return enqueue(Item{{}, code}); }

void HeadlessApp::exit_now(int code) {
  note("exit now " + std::to_string(code));
  deliver_exit(code);
  // The hook runs after the exit event has been delivered and before end_process_now.
  if (exit_now_) exit_now_(code);
  end_process_now(code);
}

bool HeadlessApp::on_event_loop_thread() const {
  std::lock_guard lock(mutex_);
  return loop_thread_ == std::this_thread::get_id();
}

void HeadlessApp::note(std::string line) {
  std::lock_guard lock(mutex_);
  record_.push_back(std::move(line));
}

std::vector<std::string> HeadlessApp::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

bool HeadlessApp::dispatch(RunEvent event) {
  // The posted task holds a shared pointer, so the app stays alive until the event is delivered.
  auto self = std::static_pointer_cast<HeadlessApp>(shared_from_this());
  return post([self, event] { self->deliver(event); });
}

void HeadlessApp::deliver(const RunEvent& event) {
  RunEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called without it, so a handler may post or note
    // (both take mutex_) without deadlocking.
    handler = handler_;
  }
  if (handler) handler(shared_from_this(), event);
  note(describe(event));
}

void HeadlessApp::deliver_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    // Whichever way out comes first, the end of run() or exit_now, delivers the exit event; the
    // other returns here.
    if (exit_delivered_) return;
    exit_delivered_ = true;
  }
  run_guarded([&] { deliver(loop_event(RunEvent::Kind::exit, code)); });
}

int HeadlessApp::run(RunEventHandler handler) {
  const AppHandle self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
    handler_ = std::move(handler);
  }
  int exit_code = 1;
  bool finished = false;
  run_guarded([&] {
    if (setup_) {
      note("setup");
      auto done = setup_(self);
      if (!done.ok()) panic("Failed to setup app: " + done.error());
    }
    deliver(loop_event(RunEvent::Kind::ready));
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      // With a queue of [task A, exit 3, task B], A runs, the loop stops with code 3, and B is
      // dropped when the queue is cleared below.
      if (item.exit_code) {
        exit_code = *item.exit_code;
        break;
      }
      item.task();
    }
    deliver(loop_event(RunEvent::Kind::exit_requested, exit_code));
    finished = true;
  });
  {
    std::lock_guard lock(mutex_);
    // A failure that ended the loop early closes it for good all the same.
    ended_ = true;
    queue_.clear();
  }
  // If the guarded body did not reach its end, for example because setup failed, the code is 1
  // whatever was requested.
  if (!finished) exit_code = 1;
  // The exit handling runs however the loop ended, so nothing the shell
  // started (the core above all) is left behind.
  deliver_exit(exit_code);
  std::lock_guard lock(mutex_);
  // After this, on_event_loop_thread answers false on every thread.
  handler_ = nullptr;
  loop_thread_ = {};
  return exit_code;
}

Result<AppHandle> HeadlessPlatform::build(const AppBuilder& builder) {
  if (options_.build_error) return Failure{*options_.build_error};
  auto app = std::make_shared<HeadlessApp>(builder, options_.exit_now);
  // on_built runs before the plugins attach, so the services it provides are already there when
  // they attach.
  if (options_.on_built) options_.on_built(*app);
  for (const auto& plugin : builder.plugins()) plugin->attach(app);
  return AppHandle(app);
}

}  // namespace tolvek
