#include "updater/updater.hpp"

#include "base/panic.hpp"
#include "updater/install/installer_kind.hpp"
#include "updater/release/update_address.hpp"
#include "updater/signature/minisign.hpp"

namespace tolvek {
namespace {

// The system's authorities, unless this build names its own.
std::optional<std::filesystem::path> trust_anchors(const UpdaterBuildConfig& config) {
  if (config.ca_file_override.empty()) return std::nullopt;
  return std::filesystem::path(config.ca_file_override);
}

}  // namespace

UpdaterBuilder::UpdaterBuilder(UpdaterBuildConfig config, UpdaterPlatform platform) {
  settings_.config = std::move(config);
  settings_.platform = std::move(platform);
  settings_.endpoint = settings_.config.endpoint_template;
}

Result<Unit> UpdaterBuilder::endpoint(std::string_view url) {
  auto secure = secure_endpoint(url);
  if (!secure) return Failure{secure.error()};
  settings_.endpoint = std::move(secure.value());
  return Unit{};
}

Result<Unit> UpdaterBuilder::bearer_token(std::string_view token) {
  auto header = bearer_header(token);
  if (!header) return Failure{header.error()};
  settings_.headers.push_back(std::move(header.value()));
  return Unit{};
}

void UpdaterBuilder::before_exit(std::function<void()> action) { settings_.before_exit = std::move(action); }

Result<std::shared_ptr<const UpdaterSettings>> UpdaterBuilder::build() {
  if (!read_minisign_public_key(settings_.config.pubkey))
    return Failure{"the updater's public key is not valid"};
  if (!settings_.platform.launcher) return Failure{"no installer launcher on this platform"};
  return std::shared_ptr<const UpdaterSettings>(std::make_shared<UpdaterSettings>(settings_));
}

Result<std::optional<FoundUpdate>> check_for_update(const std::shared_ptr<const UpdaterSettings>& settings) {
  const auto current = parse_version(settings->config.current_version);
  if (!current)
    return Failure{"this build's version cannot be compared: " + settings->config.current_version};
  const auto url = with_placeholders(settings->endpoint, settings->config);
  auto answer = https_get(url, settings->headers,
                          {trust_anchors(settings->config), settings->platform.release_limits, true});
  if (!answer) return Failure{answer.error()};
  // No content: nothing on offer for this build.
  if (answer.value().status == 204) return std::optional<FoundUpdate>{};
  auto release = newer_release(answer.value().body, *current);
  if (!release) return Failure{release.error()};
  if (!release.value()) return std::optional<FoundUpdate>{};
  return std::optional<FoundUpdate>{FoundUpdate(std::move(*release.value()), settings)};
}

Result<Bytes> FoundUpdate::download(const ChunkHook& on_chunk) const {
  // Only the check's address was vetted by the builder: the installer's must
  // be https too.
  auto url = secure_installer_address(release_.url);
  if (!url) return Failure{url.error()};
  auto answer = https_get(url.value(), settings_->headers,
                          {trust_anchors(settings_->config), settings_->platform.installer_limits}, on_chunk);
  if (!answer) return Failure{answer.error()};
  return std::move(answer.value().body);
}

Result<Unit> FoundUpdate::install(const Bytes& bytes) const {
  // Nothing is stopped or written before the bytes are known to be ours.
  if (auto verified = verify_minisign(settings_->config.pubkey, release_.signature, bytes); !verified) {
    return verified;
  }
  const auto kind = installer_kind(bytes);
  if (!kind) return Failure{kind.error()};
  // The server's version text never becomes part of a path.
  const std::string name = "tolvek-setup" + std::string(installer_extension(kind.value()));
  auto file = platform::write_private_temp_file(name, bytes);
  if (!file) return Failure{file.error()};
  InstallerHandOver& hand_over = *settings_->platform.hand_over;
  if (auto held = hand_over.hold(file.value()); !held) return held;
  // However this ends short of a started installer, its file goes.
  struct DropUnlessStarted {
    InstallerHandOver& hand_over;
    ~DropUnlessStarted() { hand_over.drop(); }
  } dropping{hand_over};
  try {
    if (settings_->before_exit) settings_->before_exit();
    const auto arguments = installer_arguments(kind.value(), settings_->config.install_mode);
    auto started = hand_over.start([&](const std::filesystem::path& installer) {
      return settings_->platform.launcher->launch({installer, arguments});
    });
    if (!started) return started;
  } catch (...) {
    // Past the before-exit action the core may be stopped: the caller must
    // hear of the failure to put it back.
    return Failure{"the hand-over to the installer failed: " + exception_message(std::current_exception())};
  }
  settings_->platform.exit_process(0);
  return Unit{};
}

}  // namespace tolvek
