#include "base/log.hpp"

#include "base/log_files.hpp"

namespace tolvek {

namespace {

constexpr const char* kFolder = "Tolvek";
constexpr const char* kFile = "tolvek.log";

// The shared temporary folder's "Tolvek", the last place the log may go.
std::filesystem::path shared_folder() { return platform::temp_directory() / kFolder; }

}  // namespace

std::optional<std::filesystem::path> log_path() {
  if (auto appdata = platform::environment_path("APPDATA")) return *appdata / kFolder / kFile;
  if (auto state = platform::user_state_directory()) return *state / kFolder / kFile;
  // Anyone may have made the folder in the shared temporary folder: another
  // user's folder would let them read the log or swap the file.
  const auto shared = shared_folder();
  if (!platform::safe_for_private_files(shared)) return std::nullopt;
  return shared / kFile;
}

std::optional<std::filesystem::path> make_log_folder() noexcept {
  try {
    const auto path = log_path();
    if (!path) return std::nullopt;
    platform::create_private_directories(path->parent_path());
    // Looked at again now that the folder exists: it may not be ours after all.
    const auto made = log_path();
    if (!made) return std::nullopt;
    return made->parent_path();
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> reset_log() noexcept {
  try {
    const auto folder = make_log_folder();
    if (!folder)
      return "the log cannot be written: " + shared_folder().string() + " is not this user's own folder";
    const auto file = *folder / kFile;
    if (auto failure = platform::create_empty_file(file))
      return "the log cannot be written: " + file.string() + ": " + *failure;
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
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
