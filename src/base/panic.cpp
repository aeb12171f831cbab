/*
 * Raises failures as Panic exceptions that carry their source place, turns any caught exception
 * into a PanicInfo and logs it through panic_hook. install_panic_hook puts the same report into
 * the terminate handler, which then aborts the process.
 */
#include "base/panic.hpp"

#include <cstdlib>

#include "base/log.hpp"

namespace tolvek {

Panic::Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

std::string describe_panic(const PanicInfo& info) {
  std::string text =
      "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
  if (info.message) text += ":\n" + *info.message;
  return text;
}

void panic_hook(const PanicInfo& info) noexcept {
  try {
    log_line("panic: " + describe_panic(info));
  } catch (...) {
  }
}

namespace {

PanicInfo at(const std::source_location& where, std::optional<std::string> message) {
  return PanicInfo{where.file_name(), static_cast<unsigned>(where.line()),
                   static_cast<unsigned>(where.column()), std::move(message)};
}

}  // namespace

PanicInfo panic_info(std::exception_ptr failure, std::source_location fallback) {
  try {
    // A null pointer skips the rethrow and reaches the last return: the fallback place with no
    // message.
    if (failure) std::rethrow_exception(failure);
  } catch (const Panic& raised) {
    return at(raised.where(), std::string(raised.what()));
  } catch (const std::exception& error) {
    // Other standard exceptions keep their text but take the fallback place; anything else ends
    // with no message.
    return at(fallback, std::string(error.what()));
  } catch (...) {
  }
  return at(fallback, std::nullopt);
}

std::string exception_message(std::exception_ptr failure) {
  return panic_info(failure, std::source_location::current()).message.value_or("an unknown exception");
}

void install_panic_hook() {
  std::set_terminate([] {
    // Null when terminate runs without an active exception, which then reports as <unknown> at 0:0
    // with no message.
    const auto failure = std::current_exception();
    auto info = panic_info(failure, std::source_location::current());
    // Only a Panic knows where it came from; this handler's own place would mislead.
    bool placed = false;
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const Panic&) {
      placed = true;
    } catch (...) {
    }
    if (!placed) {
      info.file = "<unknown>";
      info.line = 0;
      info.column = 0;
    }
    panic_hook(info);
    // The failure is logged first, because control never returns from here.
    std::abort();
  });
}

}  // namespace tolvek
