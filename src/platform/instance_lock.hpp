// One shell at a time: a lock on a file in the shell's own folder, held
// through the open file, so the system lets go of it however the process
// ends, a crash included.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace tolvek {

// Held while it exists.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// The lock held through the owner of the open file (a descriptor, a
// handle), which lets go of it when destroyed.
template <class FileOwner>
class LockedFile final : public InstanceLock {
 public:
  explicit LockedFile(FileOwner file) : file_(std::move(file)) {}

 private:
  FileOwner file_;
};

struct InstanceLockAttempt {
  enum class Outcome {
    held,         // this process has it
    taken,        // another process holds it
    unavailable,  // the file cannot be opened or locked
  };
  Outcome outcome = Outcome::unavailable;
  std::unique_ptr<InstanceLock> lock;  // when held
  std::string error;                   // when unavailable: the system's reason
};

// Takes the lock on the file, which is made when it is missing; reading it
// is enough, so an existing file in a folder that became read-only still
// serves. Never waits. Another open of the same file, also in this process,
// finds it taken.
InstanceLockAttempt take_instance_lock(const std::filesystem::path& file) noexcept;

}  // namespace tolvek
