// Placeholder until the Windows files land: no log is written.
#include "base/log_files.hpp"

namespace tolvek::platform {

std::optional<std::filesystem::path> environment_path(const char*) { return std::nullopt; }
std::filesystem::path temp_directory() { return {}; }
std::optional<std::filesystem::path> user_state_directory() { return std::nullopt; }
bool safe_for_private_files(const std::filesystem::path&) noexcept { return false; }
void create_private_directories(const std::filesystem::path&) noexcept {}
void create_empty_file(const std::filesystem::path&) noexcept {}
void append_to_existing_file(const std::filesystem::path&, std::string_view) noexcept {}

}  // namespace tolvek::platform
