// The updater settings this binary was built with, from the build's cache
// entries. Alone in its file: a demonstration build links its own copy,
// compiled with its own key and authority, in place of this one.
#include "updater/updater_config.hpp"

#ifndef TOLVEK_UPDATER_PUBKEY
#define TOLVEK_UPDATER_PUBKEY "REPLACE_WITH_TOLVEK_UPDATER_PUBKEY"
#endif
#ifndef TOLVEK_VERSION
#define TOLVEK_VERSION "0.1.0"
#endif
#ifndef TOLVEK_UPDATER_TARGET
#define TOLVEK_UPDATER_TARGET "windows"
#endif
#ifndef TOLVEK_UPDATER_CA_FILE
#define TOLVEK_UPDATER_CA_FILE ""
#endif
#ifndef TOLVEK_UPDATER_ARCH
#define TOLVEK_UPDATER_ARCH "x86_64"
#endif

namespace tolvek {

UpdaterBuildConfig built_in_updater_config() {
  UpdaterBuildConfig config;
  config.pubkey = TOLVEK_UPDATER_PUBKEY;
  config.endpoint_template =
      "https://updates.tolvek.invalid/shell/"
      "latest.json?version={{current_version}}&target={{target}}&arch={{arch}}";
  config.install_mode = "passive";
  config.current_version = TOLVEK_VERSION;
  config.target = TOLVEK_UPDATER_TARGET;
  config.arch = TOLVEK_UPDATER_ARCH;
  config.ca_file_override = TOLVEK_UPDATER_CA_FILE;
  return config;
}

}  // namespace tolvek
