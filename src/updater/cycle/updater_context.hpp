// What an update cycle needs of the shell that runs it. The updater declares
// it and the shell fills it in, so the updater depends on nothing above it;
// tests fill it with fakes.
#pragma once

#include <functional>

#include "base/loop_clock.hpp"
#include "base/panic.hpp"
#include "core_link/core_link.hpp"
#include "updater/cycle/update_hooks.hpp"

namespace tolvek {

struct UpdaterContext {
  CoreLink& core;
  LoopClock& clock;
  UpdateFlags& update_flags;
  // Stops the force-feedback loop, waiting at most 300 ms.
  std::function<void()> stop_vx_force;
  // Runs a body on a new detached thread.
  ThreadStarter start_thread;
  // The shell's start of the core's child process, and its kill.
  std::function<void()> start_core;
  std::function<void()> stop_core;
};

}  // namespace tolvek
