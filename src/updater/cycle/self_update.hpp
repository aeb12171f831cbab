// The self-update as the shell runs it: the updater key report, and one
// update cycle on a thread of its own each time the watch loop starts one.
// A cycle offers a kept update again, or checks and downloads a new one;
// reports "downloaded"; then keeps the update or installs it as the core says.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "updater/cycle/update_hooks.hpp"
#include "updater/cycle/updater_context.hpp"
#include "updater/transfer/https_get.hpp"
#include "updater/updater.hpp"
#include "updater/updater_config.hpp"

namespace tolvek {

inline constexpr std::chrono::seconds kCoreRestartLimit{45};
inline constexpr std::chrono::milliseconds kCoreRestartPause{250};
inline constexpr std::chrono::seconds kCoreQuitLimit{8};
inline constexpr std::chrono::milliseconds kCoreQuitPause{200};

// A found and downloaded update waiting for the core's permission.
struct KeptUpdate {
  FoundUpdate update;
  Bytes bytes;
};

class SelfUpdate final : public UpdateHooks {
 public:
  SelfUpdate(UpdaterBuildConfig config, UpdaterPlatform platform);

  // The shell this updater serves, and its way to the core; set before any
  // other call and kept for the updater's life.
  void attach(UpdaterContext& context);

  void report_updater_key() override;
  bool updater_key_present() override;
  // Clears `update_running` again when the thread cannot start, whatever
  // the reason, so a later request can.
  void start_update_cycle() override;
  void on_shell_exit() noexcept override;

  // One cycle; `update_running` and `update_installing` are clear when it
  // ends, also by an exception.
  void run_update_cycle();
  // The endpoint from the core, the updater set up with it, "checking", the
  // check: an error text, nothing to install, or the update found.
  Result<std::optional<FoundUpdate>> check_shell_update();
  // The before-exit action: stops the force loop and the core.
  void stop_core_for_installer();

  bool has_kept_update() { return kept_update_.lock()->has_value(); }

 private:
  Result<Bytes> download(const FoundUpdate& update);
  // Steps after "downloaded"; the error text of a failure, if any.
  std::optional<std::string> offer(KeptUpdate update);
  std::optional<std::string> install(KeptUpdate update);
  void restart_core_after_install();
  void wait_for_core_after_restart();

  UpdaterBuildConfig config_;
  UpdaterPlatform platform_;
  bool key_present_;
  UpdaterContext* context_ = nullptr;
  Guarded<std::optional<KeptUpdate>> kept_update_;
};

}  // namespace tolvek
