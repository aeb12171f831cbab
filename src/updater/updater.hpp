// The updater: asks the update server for a release, downloads the installer
// and hands over to it. Set up once per check with the core's address and
// token; a found update keeps the settings it was found with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/installer_launcher.hpp"
#include "updater/install/installer_hand_over.hpp"
#include "updater/release/release_document.hpp"
#include "updater/transfer/https_get.hpp"
#include "updater/updater_config.hpp"

namespace tolvek {

// The release document is small: it comes whole within half a minute or
// not at all.
inline constexpr HttpsLimits kReleaseDocumentLimits{64 * 1024, std::chrono::seconds(30), 0,
                                                    std::chrono::seconds(60)};
// The installer: any working link brings 60 KiB (1 KiB/s) in every minute,
// and an hour is enough for the largest one allowed on a slow line; a server
// that sends slowly on purpose, also in bursts, is cut off by either rule.
inline constexpr HttpsLimits kInstallerLimits{512ull * 1024 * 1024, std::chrono::hours(1), 1024,
                                              std::chrono::seconds(60)};

// What the updater reaches outside itself.
struct UpdaterPlatform {
  std::shared_ptr<InstallerLauncher> launcher;
  // Ends the process once the installer has started; does not return.
  std::function<void(int)> exit_process;
  // Shared by every updater built from this platform and by the shell's end.
  std::shared_ptr<InstallerHandOver> hand_over = std::make_shared<InstallerHandOver>();
  // Tests shorten these so that a slow server is cut off quickly.
  HttpsLimits release_limits = kReleaseDocumentLimits;
  HttpsLimits installer_limits = kInstallerLimits;
};

struct UpdaterSettings {
  UpdaterBuildConfig config;
  UpdaterPlatform platform;
  // The one address asked, https only.
  std::string endpoint;
  // Whole header lines sent with the check and the download.
  std::vector<std::string> headers;
  // Runs just before the installer starts.
  std::function<void()> before_exit;
};

class FoundUpdate;

// Collects the settings and refuses those the updater cannot work with.
class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterBuildConfig config, UpdaterPlatform platform);

  // Takes the place of the built-in endpoints; refuses any but https.
  Result<Unit> endpoint(std::string_view url);
  // "Name: value"; a value with control characters is refused.
  Result<Unit> bearer_token(std::string_view token);
  void before_exit(std::function<void()> action);
  Result<std::shared_ptr<const UpdaterSettings>> build();

 private:
  UpdaterSettings settings_;
};

// The check: nothing when the server offers nothing newer than this build.
Result<std::optional<FoundUpdate>> check_for_update(const std::shared_ptr<const UpdaterSettings>& settings);

class FoundUpdate {
 public:
  FoundUpdate(Release release, std::shared_ptr<const UpdaterSettings> settings)
      : release_(std::move(release)), settings_(std::move(settings)) {}

  const Release& release() const { return release_; }
  const UpdaterSettings& settings() const { return *settings_; }

  // The installer, reported chunk by chunk.
  Result<Bytes> download(const ChunkHook& on_chunk) const;

  // Checks the signature, writes the installer, runs the before-exit action
  // and starts the installer; the process then ends. Returns only on
  // failure, also for an exception from the before-exit action or the start,
  // and then leaves no installer file behind.
  Result<Unit> install(const Bytes& bytes) const;

 private:
  Release release_;
  std::shared_ptr<const UpdaterSettings> settings_;
};

}  // namespace tolvek
