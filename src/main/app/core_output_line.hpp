// How the core's output and its end appear in the log.
#pragma once

#include <string>

#include "platform/child_process.hpp"

namespace tolvek {

// One event as its log line; empty for none.
std::string core_output_line(const ChildEvent& event);

}  // namespace tolvek
