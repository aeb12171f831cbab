/*
 * Gives the log code its Linux file-system helpers: where state and temp files go, whether a
 * folder may hold private files, owner-only folders and files, appending, and wall-clock seconds.
 * The helpers that create or write are noexcept and report failure by their return value or by
 * doing nothing.
 */
#include "base/log_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace tolvek::platform {

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path temp_directory() {
  std::error_code error;
  auto dir = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : dir;
}

std::optional<std::filesystem::path> user_state_directory() {
  const auto absolute = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* value = std::getenv(name);
    // Only absolute values count: an empty or relative XDG_STATE_HOME falls through to HOME, and
    // without an absolute HOME there is no state directory.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
  };
  if (auto state = absolute("XDG_STATE_HOME")) return state;
  if (auto home = absolute("HOME")) return *home / ".local" / "state";
  return std::nullopt;
}

bool safe_for_private_files(const std::filesystem::path& dir) noexcept {
  struct stat info {};
  // A folder not there yet passes, as it will be created; an existing one must be a real folder
  // (lstat does not follow a link), owned by this user, and not writable by group or others.
  if (::lstat(dir.c_str(), &info) != 0) return errno == ENOENT;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void create_private_directories(const std::filesystem::path& dir) noexcept {
  try {
    std::filesystem::path partial;
    // Creates each ancestor in turn with mode 0700; ones already there keep their own mode, and
    // the first other failure stops the walk silently.
    for (const auto& part : dir) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  } catch (...) {
  }
}

std::optional<std::string> create_empty_file(const std::filesystem::path& file) noexcept {
  // Truncates an existing file; a symbolic link at the path makes the open fail. Answers the
  // error's text, or nothing on success or when the text cannot be made.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    try {
      return std::system_category().message(errno);
    } catch (...) {
      return std::nullopt;
    }
  }
  ::close(fd);
  return std::nullopt;
}

void append_to_existing_file(const std::filesystem::path& file, std::string_view bytes) noexcept {
  // Without O_CREAT the file must already exist; when it is missing, the bytes are dropped.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // One write per line: appends from several threads land whole.
  [[maybe_unused]] const auto written = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

std::uint64_t seconds_since_1970() noexcept {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now).count();
  // Times before 1970 are clamped to 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace tolvek::platform
