/*
 * Formats one core child event as a log line beginning "core".
 */
#include "main/app/core_output_line.hpp"

#include "base/lossy_text.hpp"

namespace tolvek {

std::string core_output_line(const ChildEvent& event) {
  switch (event.kind) {
    case ChildEvent::Kind::stdout_bytes:
    case ChildEvent::Kind::stderr_bytes:
      return "core: " + std::string(trim_trailing_white_space(utf8_lossy(event.text)));
    case ChildEvent::Kind::error:
      return "core: error " + event.text;
    case ChildEvent::Kind::terminated:
      // The exit code shows as Some(n), or None when no code came, for example "core exited (code
      // Some(1))".
      return "core exited (code " +
             (event.code ? "Some(" + std::to_string(*event.code) + ")" : std::string("None")) + ")";
  }
  return {};
}

}  // namespace tolvek
