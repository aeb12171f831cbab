// Everything the shell's own code reaches through the application: its state,
// the desktop services, the core and the time. Tests build one from fakes.
#pragma once

#include <functional>

#include "base/loop_clock.hpp"
#include "base/panic.hpp"
#include "core_link/core_link.hpp"
#include "main/app/shell.hpp"
#include "main/overlays/overlay_hooks.hpp"
#include "platform/child_process.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/tray.hpp"
#include "platform/web_windows.hpp"
#include "updater/cycle/update_hooks.hpp"

namespace tolvek {

struct ShellContext {
  Shell& shell;
  WebWindows& windows;
  Tray& tray;
  GlobalShortcuts& shortcuts;
  ChildProcesses& children;
  CoreLink& core;
  LoopClock& clock;
  UpdateFlags& update_flags;
  UpdateHooks& updates;
  OverlayHooks& overlays;
  // Asks the event loop to end with the exit code; when the loop is already
  // gone, cleans up and ends the process with that code at once.
  std::function<void(int)> request_exit;
  // Stops the force-feedback loop, waiting at most 300 ms.
  std::function<void()> stop_vx_force;
  // Runs a body on a new detached thread.
  ThreadStarter start_thread;
};

}  // namespace tolvek
