// The updater's build-time settings: the public key installers are checked
// against, the default endpoint template and the install mode.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tolvek {

// What a build made without a key carries in place of one.
inline constexpr std::string_view kUpdaterKeyPlaceholder = "REPLACE_WITH_TOLVEK_UPDATER_PUBKEY";

struct UpdaterBuildConfig {
  // A minisign public key: its base64 line, or the whole ".pub" file text.
  std::string pubkey{kUpdaterKeyPlaceholder};
  // Never used by an update cycle, which takes its address from the core.
  std::string endpoint_template;
  // How the installer is asked to run: "passive" shows progress, asks nothing.
  std::string install_mode = "passive";
  // What the placeholders of an endpoint address stand for.
  std::string current_version;
  std::string target;
  std::string arch;
  // Trust anchors that replace the system's for the update server. Empty in
  // a product build; set only by demonstration builds that serve their own
  // release from a local authority, and said in the log at start-up.
  std::string ca_file_override;
};

// The settings this binary was built with.
UpdaterBuildConfig built_in_updater_config();

// The plugin settings of the application's configuration, with the
// updater's under "updater".
nlohmann::json plugin_settings(const UpdaterBuildConfig& config);

// True when the plugin settings carry a real updater key. Anything
// unexpected reads as no key.
bool updater_key_present(const nlohmann::json& plugins);

// The text without Unicode white space at either end.
std::string_view strip_unicode_white_space(std::string_view text);

}  // namespace tolvek
