/*
 * Runs the shell's self-update cycle on a thread started through the updater context. A kept
 * download is offered again; otherwise the endpoint is fetched from the core, an update is checked
 * for, and it is downloaded with progress reports and offered. The core's answer decides whether
 * the bytes are kept for a later cycle or installed now. The installer's before-exit step stops
 * the core and records that in a shared flag, and install restarts the core when it finds that
 * flag set. FlagOwner clears the running and installing flags however their scope ends.
 */
#include "updater/cycle/self_update.hpp"

#include <atomic>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "updater/cycle/download_progress.hpp"
#include "updater/cycle/update_reports.hpp"
#include "updater/release/endpoint.hpp"
#include "updater/release/update_address.hpp"

namespace tolvek {
namespace {

// Every failure of a cycle ends here as one log line and one "failed" report.
void report_failure(const std::string& text, CoreLink& core) {
  log_line("updates: " + text);
  // Nothing more can be done when the core does not take this one either.
  (void)core.post_update_report({{"state", "failed"}, {"error", text}});
}

// Clears a flag however the scope ends, so that neither an error nor an
// exception can leave it set for good.
class FlagOwner {
 public:
  explicit FlagOwner(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagOwner() { flag_.store(false); }
  FlagOwner(const FlagOwner&) = delete;
  FlagOwner& operator=(const FlagOwner&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

SelfUpdate::SelfUpdate(UpdaterBuildConfig config, UpdaterPlatform platform)
    : config_(std::move(config)),
      platform_(std::move(platform)),
      key_present_(tolvek::updater_key_present(plugin_settings(config_))) {
  // A build that trusts another authority than the system's must not pass
  // for a product build unnoticed.
  if (!config_.ca_file_override.empty()) {
    log_line("updates: this build trusts the update server's certificate only through " +
             config_.ca_file_override + ", not the system's authorities");
  }
}

// context_ is used unchecked by the other methods, so attach must come first.
void SelfUpdate::attach(UpdaterContext& context) { context_ = &context; }

bool SelfUpdate::updater_key_present() { return key_present_; }

void SelfUpdate::report_updater_key() { tolvek::report_updater_key(key_present_, context_->core); }

// If the thread cannot start, no run_update_cycle will own the running flag, so it is cleared here
// instead.
void SelfUpdate::start_update_cycle() {
  try {
    context_->start_thread([this] { run_update_cycle(); });
  } catch (...) {
    log_line("updates: the update thread could not start (" + exception_message(std::current_exception()) +
             ")");
    context_->update_flags.update_running.store(false);
  }
}

void SelfUpdate::on_shell_exit() noexcept { platform_.hand_over->close(); }

// Each step returns its error text unchanged. The endpoint answer supplies the URL and the
// optional bearer token the builder needs, and "checking" is posted only once an updater was
// built.
Result<std::optional<FoundUpdate>> SelfUpdate::check_shell_update() {
  auto answer = context_->core.fetch_update_endpoint();
  if (!answer) return Failure{answer.error()};
  auto endpoint = read_answer<Endpoint>(std::string_view(answer.value()));
  if (!endpoint) return Failure{endpoint.error()};
  auto url = parse_absolute_url(endpoint.value().url);
  if (!url) return Failure{url.error()};

  UpdaterBuilder builder(config_, platform_);
  if (auto set = builder.endpoint(url.value()); !set) return Failure{set.error()};
  if (const auto& token = endpoint.value().token) {
    if (auto set = builder.bearer_token(*token); !set) return Failure{set.error()};
  }
  // stop_core_for_installer sets core_stopped_for_installer, which install reads once
  // update.install comes back.
  builder.before_exit([this] { stop_core_for_installer(); });
  auto updater = builder.build();
  if (!updater) return Failure{updater.error()};

  if (auto posted = context_->core.post_update_report({{"state", "checking"}}); !posted) {
    return Failure{posted.error()};
  }
  return check_for_update(updater.value());
}

Result<Bytes> SelfUpdate::download(const FoundUpdate& update) {
  // progress lives in this frame and is captured by reference, so it is valid only while download
  // runs.
  DownloadProgress progress(context_->clock, [this](const nlohmann::json& report) {
    (void)context_->core.post_update_report(report);
  });
  return update.download([&progress](std::uint64_t length, std::optional<std::uint64_t> total) {
    progress.on_chunk(length, total);
  });
}

void SelfUpdate::run_update_cycle() {
  // Set by the watch loop before the thread started; cleared at the end.
  FlagOwner running(context_->update_flags.update_running);
  std::optional<std::string> failure;
  // A kept update skips the check and the download and goes straight to offer.
  auto kept = kept_update_.take();
  if (kept) {
    failure = offer(std::move(*kept));
  } else if (auto checked = check_shell_update(); !checked) {
    failure = checked.error();
  } else if (!checked.value()) {
    log_line("updates: nothing to install in the app");
    if (auto posted = context_->core.post_update_report({{"state", "none"}}); !posted)
      failure = posted.error();
  } else {
    FoundUpdate found = std::move(*checked.value());
    auto bytes = download(found);
    if (!bytes) {
      failure = bytes.error();
    } else {
      failure = offer(KeptUpdate{std::move(found), std::move(bytes.value())});
    }
  }
  // Each branch leaves at most one error text.
  if (failure) report_failure(*failure, context_->core);
}

std::optional<std::string> SelfUpdate::offer(KeptUpdate update) {
  auto answer = context_->core.post_update_downloaded();
  if (!answer) return answer.error();
  auto go = read_answer<Go>(std::string_view(answer.value()));
  if (!go) return go.error();
  // The update is stored under the slot's lock, replacing any earlier one, and the cycle counts as
  // a success.
  if (!go.value().install) {
    log_line("updates: downloaded; kept while the driver is in the car");
    auto slot = kept_update_.lock();
    slot->reset();
    slot->emplace(std::move(update));
    return std::nullopt;
  }
  return install(std::move(update));
}

std::optional<std::string> SelfUpdate::install(KeptUpdate update) {
  log_line("updates: installing " + update.update.release().version);
  auto& flags = context_->update_flags;
  // Set before the guard is made, so the guard's destructor clears it even if install throws.
  flags.update_installing.store(true);
  FlagOwner installing(flags.update_installing);
  auto installed = update.update.install(update.bytes);
  // Only a failed install comes back; put back what the hand-over stopped.
  if (flags.core_stopped_for_installer.exchange(false)) restart_core_after_install();
  if (!installed) return installed.error();
  return std::nullopt;
}

void SelfUpdate::restart_core_after_install() {
  // A shell on its way out leaves its core stopped.
  try {
    // When unless_closing answers false, neither the wait nor the key report runs.
    if (!platform_.hand_over->unless_closing(context_->start_core)) return;
  } catch (...) {
    log_line("updates: the core could not be started again (" + exception_message(std::current_exception()) +
             ")");
    return;
  }
  // The key report follows only once the core answers or kCoreRestartLimit has passed.
  wait_for_core_after_restart();
  report_updater_key();
}

void SelfUpdate::wait_for_core_after_restart() {
  auto& clock = context_->clock;
  const auto noted = clock.now();
  // A successful fetch_layout counts as the core being up. It is polled every kCoreRestartPause
  // and given up silently after kCoreRestartLimit.
  while (!context_->core.fetch_layout()) {
    if (clock.now() - noted >= kCoreRestartLimit) return;
    clock.sleep_for(kCoreRestartPause);
  }
}

void SelfUpdate::stop_core_for_installer() {
  context_->stop_vx_force();
  log_line("updates: asking the core to stop for the installer");
  // Set before the quit request, so install restarts the core even if that request fails.
  context_->update_flags.core_stopped_for_installer.store(true);
  if (auto quit = context_->core.post_quit(); !quit)
    log_line("updates: the core didn't answer (" + quit.error() + ")");
  auto& clock = context_->clock;
  const auto noted = clock.now();
  // The wait lasts while the core still answers, for at most kCoreQuitLimit; stop_core then runs
  // regardless.
  while (context_->core.fetch_layout()) {
    if (clock.now() - noted >= kCoreQuitLimit) break;
    clock.sleep_for(kCoreQuitPause);
  }
  context_->stop_core();
}

}  // namespace tolvek
