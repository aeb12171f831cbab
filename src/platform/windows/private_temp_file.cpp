// Placeholder until the Windows installer hand-over lands.
#include "platform/installer_launcher.hpp"

namespace tolvek::platform {

Result<std::filesystem::path> write_private_temp_file(std::string_view, std::span<const std::uint8_t>) {
  return Failure{"private temporary files are not built on Windows yet"};
}

void remove_private_temp_file(const std::filesystem::path&) noexcept {}

}  // namespace tolvek::platform
