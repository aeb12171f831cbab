#include "platform/closed_output.hpp"

namespace tolvek {

// A write to a closed pipe fails with an error on Windows; nothing ends the
// program for it.
void keep_running_when_output_closes() {}

}  // namespace tolvek
