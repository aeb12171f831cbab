// What the watch loop needs from the self-update, and the flags through which
// the two coordinate update cycles.
#pragma once

#include <atomic>
#include <cstdint>

#include "core_link/layout.hpp"

namespace tolvek {

struct UpdateFlags {
  // A cycle runs; set by the watch loop, cleared by the cycle at its end.
  std::atomic<bool> update_running{false};
  // An installer is being handed over; the core may be gone meanwhile.
  std::atomic<bool> update_installing{false};
  // The installer hand-over asked the core to quit; a failed install
  // starts it again.
  std::atomic<bool> core_stopped_for_installer{false};
  // The core's update-request counter of the last layout; kNoBaseline before
  // the first layout is read.
  std::atomic<std::uint64_t> last_update_asks{kNoBaseline};
};

// The process's one set of update flags.
UpdateFlags& update_flags();

class UpdateHooks {
 public:
  virtual ~UpdateHooks() = default;
  // Tells the core whether this build can update itself.
  virtual void report_updater_key() = 0;
  virtual bool updater_key_present() = 0;
  // Starts one update cycle on a thread of its own; the cycle clears
  // `update_running` when it ends.
  virtual void start_update_cycle() = 0;
  // The shell is ending: an installer written but not started is removed,
  // and a hand-over under way starts neither the installer nor the core.
  virtual void on_shell_exit() noexcept = 0;
};

}  // namespace tolvek
