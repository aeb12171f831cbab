#include "base/log.hpp"

#include "base/log_files.hpp"

namespace tolvek {

std::filesystem::path log_path() {
  auto base = platform::environment_path("APPDATA");
  std::filesystem::path root = base ? *base : platform::temp_directory();
  return root / "Tolvek" / "tolvek.log";
}

void reset_log() noexcept {
  try {
    const auto path = log_path();
    platform::create_private_directories(path.parent_path());
    platform::create_empty_file(path);
  } catch (...) {
  }
}

void log_line(std::string_view message) noexcept {
  try {
    const auto line = format_log_line(log_seconds(std::chrono::system_clock::now()), message);
    platform::append_to_existing_file(log_path(), line);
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
