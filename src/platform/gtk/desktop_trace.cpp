/*
 * Reads the trace switch once from the environment and writes each traced line to standard error,
 * prefixed with "[gtk] ".
 */
#include "platform/gtk/desktop_trace.hpp"

#include <cstdlib>
#include <string_view>

#include "base/console_line.hpp"

namespace tolvek {

DesktopTrace DesktopTrace::from_environment() {
  DesktopTrace trace;
  const char* value = std::getenv("TOLVEK_GTK_TRACE");
  // Only the exact value "1" turns tracing on.
  trace.on_ = value != nullptr && std::string_view(value) == "1";
  return trace;
}

void DesktopTrace::operator()(const std::string& line) const {
  if (!on_) return;
  print_line(stderr, "[gtk] " + line);
}

}  // namespace tolvek
