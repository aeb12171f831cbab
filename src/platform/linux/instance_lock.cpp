#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/unique_fd.hpp"

namespace tolvek {

// flock, not fcntl's record locks: those belong to the process, so a second
// open in the same process would get the lock too, and closing any other
// descriptor of the file would drop it.
InstanceLockAttempt take_instance_lock(const std::filesystem::path& file) noexcept {
  using Outcome = InstanceLockAttempt::Outcome;
  InstanceLockAttempt attempt;
  try {
    // Close-on-exec: the core and what it starts must not keep the lock.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    int result = -1;
    if (fd.valid()) {
      do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
      } while (result != 0 && errno == EINTR);
    }
    if (result == 0) {
      attempt.outcome = Outcome::held;
      attempt.lock = std::make_unique<LockedFile<UniqueFd>>(std::move(fd));
    } else if (fd.valid() && errno == EWOULDBLOCK) {
      attempt.outcome = Outcome::taken;
    } else {
      attempt.error = std::system_category().message(errno);
    }
  } catch (...) {
    attempt = {};
  }
  return attempt;
}

}  // namespace tolvek
