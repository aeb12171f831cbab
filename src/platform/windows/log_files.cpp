// The log's files on Windows. Folders the shell makes get an access list of
// the current user alone, and files made in them inherit it.
#include "base/log_files.hpp"

#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/windows/private_security.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek::platform {
namespace {

// File times count 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr std::uint64_t kFileTimeStepsPerSecond = 10000000ULL;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the file itself even when it is a link, then refuses a link: nobody
// can point the shell at another file to wipe or fill.
UniqueHandle open_plain_file(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  UniqueHandle handle(::CreateFileW(file.c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info)) return {};
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    handle.reset();
    ::SetLastError(ERROR_CANT_ACCESS_FILE);  // the reason a caller gets
    return {};
  }
  return handle;
}

bool path_exists(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<std::filesystem::path> environment_path(const char* name) {
  // The process's own environment block, read wide: a user name outside the
  // system's code page stays intact.
  const auto wide_name = widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;  // not set, or set to nothing
    if (length < value.size()) {
      value.resize(length);
      return std::filesystem::path(value);
    }
    value.resize(length);
  }
}

std::filesystem::path temp_directory() {
  std::wstring dir(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(dir.size()), dir.data());
    if (length == 0) return std::filesystem::path(L"C:\\Windows\\Temp");
    if (length < dir.size()) {
      dir.resize(length);
      return std::filesystem::path(dir);
    }
    dir.resize(length);
  }
}

// Without APPDATA the log goes to the temporary folder, as on every Windows
// build of the shell: Windows has no other per-user state folder to try.
std::optional<std::filesystem::path> user_state_directory() { return std::nullopt; }

// The user's temporary folder on Windows is private by default, but TMP may
// name any folder, such as the machine's shared one. So the folder is looked
// at as on Linux: missing, or a real folder that only this user (and the
// accounts that can take any file anyway, SYSTEM and Administrators) may
// change, read from its owner and its access list.
bool safe_for_private_files(const std::filesystem::path& dir) noexcept {
  try {
    if (::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return folder_is_private(dir);
  } catch (...) {
    return false;
  }
}

void create_private_directories(const std::filesystem::path& dir) noexcept {
  try {
    // The missing folders, deepest first; the existing ones keep their grants.
    std::vector<std::filesystem::path> missing;
    for (auto step = dir; !step.empty() && !path_exists(step); step = step.parent_path()) {
      missing.push_back(step);
      if (step == step.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!make_private_directory(*it) && !path_exists(*it)) return;
    }
  } catch (...) {
  }
}

std::optional<std::string> create_empty_file(const std::filesystem::path& file) noexcept {
  try {
    const auto handle = open_plain_file(file, GENERIC_WRITE, OPEN_ALWAYS);
    FILE_END_OF_FILE_INFO empty{};
    if (!handle.valid() ||
        !::SetFileInformationByHandle(handle.get(), FileEndOfFileInfo, &empty, sizeof empty)) {
      return last_error_text();
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

void append_to_existing_file(const std::filesystem::path& file, std::string_view bytes) noexcept {
  // Append-only access puts every write at the end of the file on Windows, but
  // the compatibility layer players run Windows programs in on Linux finds the
  // end and then writes, so two threads can land on the same spot and one
  // line is lost. The shell is the log's only writer: one append at a time.
  // Never destroyed: the force runtime's threads may log while the process
  // exits, and this toolchain's mutex is not trivially destructible.
  static auto* one_at_a_time = new std::mutex;
  std::unique_lock lock(*one_at_a_time, std::defer_lock);
  try {
    lock.lock();
  } catch (...) {
    return;
  }
  const auto handle = open_plain_file(file, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING);
  if (!handle.valid() || bytes.size() > MAXDWORD) return;
  DWORD written = 0;
  ::WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::uint64_t seconds_since_1970() noexcept {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t steps = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (steps < kFileTimeOf1970) return 0;
  return (steps - kFileTimeOf1970) / kFileTimeStepsPerSecond;
}

}  // namespace tolvek::platform
