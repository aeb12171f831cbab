// The lock on Windows: the file opened with no sharing at all, so any other
// open of it fails until this handle closes.
#include "platform/instance_lock.hpp"

#include <windows.h>

#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {

InstanceLockAttempt take_instance_lock(const std::filesystem::path& file) noexcept {
  using Outcome = InstanceLockAttempt::Outcome;
  InstanceLockAttempt attempt;
  try {
    // Not inherited: the core and what it starts must not keep the lock.
    UniqueHandle handle(
        ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.valid()) {
      attempt.outcome = Outcome::held;
      attempt.lock = std::make_unique<LockedFile<UniqueHandle>>(std::move(handle));
    } else if (::GetLastError() == ERROR_SHARING_VIOLATION) {
      attempt.outcome = Outcome::taken;
    } else {
      attempt.error = last_error_text();
    }
  } catch (...) {
    attempt = {};
  }
  return attempt;
}

}  // namespace tolvek
