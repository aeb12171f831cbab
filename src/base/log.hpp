#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// "Tolvek/tolvek.log" under APPDATA; when it is not set, under the user's own
// state folder, or failing that under the shared temporary folder, where the
// "Tolvek" folder is used only if it is this user's alone. Empty when no such
// place is left. Worked out anew on every call.
std::optional<std::filesystem::path> log_path();

// Creates the log's folder, this user's alone, and answers it: the shell's
// own folder, which also holds the lock that keeps a second shell out.
// Nothing when no such place is left.
std::optional<std::filesystem::path> make_log_folder() noexcept;

// Creates the log's folder and empties the log: the file keeps one run only.
// When the log cannot be written, answers why, naming where it should be.
std::optional<std::string> reset_log() noexcept;

// Appends "[{secs}] {message}" and a line feed. Never creates the file, keeps
// nothing open and ignores every failure; callable from any thread.
void log_line(std::string_view message) noexcept;

// Whole seconds since 1970-01-01 UTC; 0 for an earlier clock.
std::uint64_t log_seconds(std::chrono::system_clock::time_point now) noexcept;

// One log line as written to the file, line feed included.
std::string format_log_line(std::uint64_t seconds, std::string_view message);

}  // namespace tolvek
