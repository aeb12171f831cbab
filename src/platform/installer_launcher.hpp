// Handing over to a downloaded installer: writing it where only this user can
// reach it, and starting it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

struct InstallerStart {
  std::filesystem::path file;
  std::vector<std::string> arguments;
};

// A platform service. On Windows the installer is opened through the shell
// with the verb "open", shown normally; the process then exits.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  virtual Result<Unit> launch(const InstallerStart& start) = 0;
};

namespace platform {

// Makes a new folder that only this user can open, in the system's temporary
// folder, and creates the file in it, failing rather than reusing anything
// that was already there. Gives the file's path.
Result<std::filesystem::path> write_private_temp_file(std::string_view file_name,
                                                      std::span<const std::uint8_t> bytes);

// Removes the file and its folder; failures are ignored.
void remove_private_temp_file(const std::filesystem::path& file) noexcept;

}  // namespace platform
}  // namespace tolvek
