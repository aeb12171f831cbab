#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

namespace tolvek {

// An unrecoverable failure: where it happened and its message, when it has one.
struct PanicInfo {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::optional<std::string> message;
};

// The exception `panic` throws; it carries the place it was raised from.
class Panic : public std::exception {
 public:
  Panic(std::string message, std::source_location where);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

// Ends the current thread's body with a failure that `panic_hook` reports.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// "panicked at {file}:{line}:{column}", then ":\n" and the message when there is one.
std::string describe_panic(const PanicInfo& info);

// Logs "panic: {}" with the failure's description; does not stop the process.
void panic_hook(const PanicInfo& info) noexcept;

// What a caught exception tells about the failure; `fallback` is the place
// reported for exceptions that carry none.
PanicInfo panic_info(std::exception_ptr failure, std::source_location fallback);

// What a caught exception says, for a log line or a report.
std::string exception_message(std::exception_ptr failure);

// Routes failures outside any guarded body (std::terminate) through
// `panic_hook` before the process aborts.
void install_panic_hook();

// Runs `body`; a failure that escapes it is logged by `panic_hook` and ends
// only this body.
template <class F>
void run_guarded(F&& body, std::source_location where = std::source_location::current()) noexcept {
  try {
    std::invoke(std::forward<F>(body));
  } catch (...) {
    panic_hook(panic_info(std::current_exception(), where));
  }
}

// Runs a body on a thread of its own; tests replace it to run bodies in place.
using ThreadStarter = std::function<void(std::function<void()>)>;

// Starts a thread whose body is guarded: a failure in it ends that thread
// only. Failures without a place of their own are reported at the spawn site.
template <class F>
std::thread spawn_thread(F&& body, std::source_location where = std::source_location::current()) {
  return std::thread([body = std::forward<F>(body), where]() mutable { run_guarded(body, where); });
}

}  // namespace tolvek
