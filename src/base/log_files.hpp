#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File-system and environment operations the shell's log needs. Each back-end
// implements them for its operating system; only the log's reset reports a
// failure, so that a person can be told the log cannot be written.
namespace tolvek::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::filesystem::path> environment_path(const char* name);

// The system's folder for temporary files.
std::filesystem::path temp_directory();

// The current user's own folder for programs' state (XDG_STATE_HOME when it
// is an absolute path, else ".local/state" in the home folder); nothing when
// neither is known.
std::optional<std::filesystem::path> user_state_directory();

// Whether a folder in a place others can write to may hold this user's
// files: it is missing (to be created privately), or it is a folder, not a
// link, that belongs to the current user and that nobody else may write to.
bool safe_for_private_files(const std::filesystem::path& dir) noexcept;

// Creates the folder and its missing ancestors; folders made here are
// readable by the current user only.
void create_private_directories(const std::filesystem::path& dir) noexcept;

// Creates the file or empties it; answers the system's reason when it could
// not. A symbolic link in its place is not followed, so nobody can point the
// shell at another file to wipe.
std::optional<std::string> create_empty_file(const std::filesystem::path& file) noexcept;

// Appends the bytes with a single write to a file that already exists; a
// missing file stays missing. Every failure is ignored.
void append_to_existing_file(const std::filesystem::path& file, std::string_view bytes) noexcept;

// The system's time in whole seconds since 1970-01-01 00:00:00 UTC, read
// from the most precise clock the system offers; 0 while the clock is set
// earlier than that.
std::uint64_t seconds_since_1970() noexcept;

}  // namespace tolvek::platform
