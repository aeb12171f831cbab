// The framework's plugins the shell adds to its application.
#pragma once

#include "platform/application.hpp"

namespace tolvek {

// Starts helper programs shipped beside the shell and relays their output.
class ChildProcessPlugin final : public Plugin {};

// Checks for, downloads and installs the shell's own updates.
class UpdaterPlugin final : public Plugin {};

}  // namespace tolvek
