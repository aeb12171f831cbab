#include "base/log.hpp"

#include "base/log_files.hpp"

namespace tolvek {

std::optional<std::filesystem::path> log_path() {
  constexpr const char* kFolder = "Tolvek";
  constexpr const char* kFile = "tolvek.log";
  if (auto appdata = platform::environment_path("APPDATA")) return *appdata / kFolder / kFile;
  if (auto state = platform::user_state_directory()) return *state / kFolder / kFile;
  // Anyone may have made the folder in the shared temporary folder: another
  // user's folder would let them read the log or swap the file.
  const auto shared = platform::temp_directory() / kFolder;
  if (!platform::safe_for_private_files(shared)) return std::nullopt;
  return shared / kFile;
}

void reset_log() noexcept {
  try {
    const auto path = log_path();
    if (!path) return;
    platform::create_private_directories(path->parent_path());
    // Looked at again now that the folder exists: it may not be ours after all.
    if (const auto made = log_path()) platform::create_empty_file(*made);
  } catch (...) {
  }
}

void log_line(std::string_view message) noexcept {
  try {
    const auto line = format_log_line(platform::seconds_since_1970(), message);
    if (const auto path = log_path()) platform::append_to_existing_file(*path, line);
  } catch (...) {
  }
}

std::uint64_t log_seconds(std::chrono::system_clock::time_point now) noexcept {
  const auto since_epoch = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
}

std::string format_log_line(std::uint64_t seconds, std::string_view message) {
  std::string line = "[" + std::to_string(seconds) + "] ";
  line.append(message);
  line.push_back('\n');
  return line;
}

}  // namespace tolvek
