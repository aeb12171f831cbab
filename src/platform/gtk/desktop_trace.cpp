#include "platform/gtk/desktop_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tolvek {

DesktopTrace DesktopTrace::from_environment() {
  DesktopTrace trace;
  const char* value = std::getenv("TOLVEK_GTK_TRACE");
  trace.on_ = value != nullptr && std::string_view(value) == "1";
  return trace;
}

void DesktopTrace::operator()(const std::string& line) const {
  if (!on_) return;
  // One write per line, so lines from two threads never interleave.
  const std::string text = "[gtk] " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tolvek
