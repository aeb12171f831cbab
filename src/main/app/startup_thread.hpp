// The start-up thread: waits for the core, finishes the start-up, then
// watches the core's layout for the life of the shell.
#pragma once

#include <optional>

#include "base/loop_clock.hpp"
#include "core_link/layout.hpp"
#include "main/app/shell_context.hpp"

namespace tolvek {

inline constexpr std::chrono::milliseconds kStartupPause{250};
inline constexpr std::chrono::seconds kStartupLimit{45};
inline constexpr std::chrono::milliseconds kWatchPause{400};
inline constexpr std::chrono::seconds kCoreGoneLimit{3};

class StartupThread {
 public:
  explicit StartupThread(ShellContext& context) : context_(context) {}

  // The whole thread body.
  void run();

  // Polls until the core answers; false when it gave up after 45 s.
  bool wait_for_core();
  void finish_startup();
  // One turn without its closing pause; false when the shell is to close
  // because the core is gone.
  bool watch_turn();
  void apply_layout(const Layout& layout);

 private:
  void send_moved_panels();
  void reconcile_panels(const Layout& layout);

  ShellContext& context_;
  LoopClock::Instant last_read_{};
};

// The thread body that setup_app starts.
void startup_thread(ShellContext& context);

}  // namespace tolvek
