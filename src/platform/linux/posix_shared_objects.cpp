#include "platform/linux/posix_shared_objects.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/linux/cut_off_guard.hpp"
#include "platform/linux/unique_fd.hpp"

namespace tolvek {

namespace {

// The whole content of an event object. Waiters remember the last value
// they saw, so a signal is consumed once per waiter and never stays set.
struct EventWord {
  std::atomic<std::uint32_t> sequence;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the event word is shared across processes");

// One mapping, unmapped when destroyed.
class Mapping {
 public:
  Mapping() = default;
  Mapping(void* start, std::uint64_t size) : start_(start), size_(size) {}
  Mapping(Mapping&& other) noexcept
      : start_(std::exchange(other.start_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Mapping& operator=(Mapping&&) = delete;
  ~Mapping() {
    if (start_ != nullptr) ::munmap(start_, size_);
  }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(start_); }
  std::uint64_t size() const { return size_; }
  bool valid() const { return start_ != nullptr; }

 private:
  void* start_ = nullptr;
  std::uint64_t size_ = 0;
};

// Where a name led when it was opened: the object itself, which a name
// taken over by a new writer no longer leads to.
struct ObjectIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// An existing object mapped whole for reading, and where its name led.
struct OpenedObject {
  Mapping mapping;
  ObjectIdentity identity;
};

std::optional<OpenedObject> map_existing(const std::string& name) {
  UniqueFd fd(::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_size <= 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  void* start = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (start == MAP_FAILED) return std::nullopt;
  return OpenedObject{Mapping(start, size), {info.st_dev, info.st_ino}};
}

// Whether `name` now leads to another object than `identity`, or to none.
// A name that cannot be looked at for another reason (no descriptor left)
// counts as unchanged: the reader keeps what it has and looks again later.
bool name_moved_on(const std::string& name, const ObjectIdentity& identity) {
  UniqueFd fd(::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!fd.valid()) return errno == ENOENT;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  return info.st_dev != identity.device || info.st_ino != identity.inode;
}

// Creates a new object of `size` zero bytes; fails when the name is taken.
Mapping create_new(const std::string& name, std::uint64_t size) {
  if (size == 0) return {};
  UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return {};
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    ::shm_unlink(name.c_str());
    return {};
  }
  void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (start == MAP_FAILED) {
    ::shm_unlink(name.c_str());
    return {};
  }
  return Mapping(start, size);
}

EventWord* event_word(const Mapping& mapping) {
  if (mapping.size() < sizeof(EventWord)) return nullptr;
  return reinterpret_cast<EventWord*>(mapping.data());
}

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
  // Not the private variant: the word is shared with other processes.
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

std::chrono::nanoseconds monotonic_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The writer may cut the object short at any time: every read of the
// mapping is guarded, so a page cut off fails the read instead of ending the
// process.
class PosixView final : public SharedView {
 public:
  PosixView(std::string name, OpenedObject object) : name_(std::move(name)), object_(std::move(object)) {}
  std::uint64_t size() const override { return object_.mapping.size(); }
  bool copy(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset > size() || size() - offset < out.size()) return false;
    return copy_from_mapping(out.data(), object_.mapping.data() + offset, out.size());
  }
  bool replaced() const override { return name_moved_on(name_, object_.identity); }

 private:
  std::string name_;
  OpenedObject object_;
};

class PosixEvent final : public SharedEvent {
 public:
  PosixEvent(std::string name, OpenedObject object, std::uint32_t seen)
      : name_(std::move(name)), object_(std::move(object)), word_(event_word(object_.mapping)), seen_(seen) {}

  // A word cut off makes the wait fail: the load is guarded, and the futex
  // is the kernel's to read.
  EventWait wait(std::chrono::milliseconds limit) override {
    const auto deadline = monotonic_now() + limit;
    for (;;) {
      std::uint32_t now_seen = 0;
      if (!load_from_mapping(word_->sequence, now_seen)) return EventWait::kFailed;
      if (now_seen != seen_) {
        seen_ = now_seen;
        return EventWait::kSignalled;
      }
      const auto left = deadline - monotonic_now();
      if (left <= std::chrono::nanoseconds::zero()) return EventWait::kTimedOut;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec timeout{static_cast<time_t>(seconds.count()),
                             static_cast<long>((left - seconds).count())};
      if (futex(&word_->sequence, FUTEX_WAIT, seen_, &timeout) != 0 && errno != EAGAIN && errno != EINTR &&
          errno != ETIMEDOUT) {
        return EventWait::kFailed;
      }
    }
  }
  bool replaced() const override { return name_moved_on(name_, object_.identity); }

 private:
  std::string name_;
  OpenedObject object_;
  EventWord* word_;
  std::uint32_t seen_;
};

// Removes the name when the creator goes, as the simulator's objects vanish with it.
class UnlinkOnDestroy {
 public:
  explicit UnlinkOnDestroy(std::string name) : name_(std::move(name)) {}
  UnlinkOnDestroy(const UnlinkOnDestroy&) = delete;
  UnlinkOnDestroy& operator=(const UnlinkOnDestroy&) = delete;
  ~UnlinkOnDestroy() { ::shm_unlink(name_.c_str()); }

 private:
  std::string name_;
};

class PosixMemoryWriter final : public SharedMemoryWriter {
 public:
  PosixMemoryWriter(std::string name, Mapping mapping)
      : unlink_(std::move(name)), mapping_(std::move(mapping)) {}
  std::span<std::uint8_t> bytes() override { return {mapping_.data(), mapping_.size()}; }

 private:
  UnlinkOnDestroy unlink_;
  Mapping mapping_;
};

class PosixEventSignal final : public SharedEventSignal {
 public:
  PosixEventSignal(std::string name, Mapping mapping)
      : unlink_(std::move(name)), mapping_(std::move(mapping)), word_(event_word(mapping_)) {}
  void signal() override {
    word_->sequence.fetch_add(1);
    futex(&word_->sequence, FUTEX_WAKE, INT_MAX, nullptr);
  }

 private:
  UnlinkOnDestroy unlink_;
  Mapping mapping_;
  EventWord* word_;
};

}  // namespace

std::optional<std::string> posix_shm_name(std::string_view name) {
  constexpr std::string_view kLocal = "Local\\";
  if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.size() > NAME_MAX - 1) {
    return std::nullopt;
  }
  return "/" + std::string(name);
}

std::unique_ptr<SharedView> PosixSharedObjects::open_view(std::string_view name) {
  const auto posix = posix_shm_name(name);
  if (!posix) return nullptr;
  std::optional<OpenedObject> object = map_existing(*posix);
  if (!object) return nullptr;
  return std::make_unique<PosixView>(*posix, std::move(*object));
}

std::unique_ptr<SharedEvent> PosixSharedObjects::open_event(std::string_view name) {
  const auto posix = posix_shm_name(name);
  if (!posix) return nullptr;
  // Waiting writes nothing, but the futex needs the word mapped; read-only suffices.
  std::optional<OpenedObject> object = map_existing(*posix);
  if (!object) return nullptr;
  const EventWord* word = event_word(object->mapping);
  std::uint32_t seen = 0;
  if (word == nullptr || !load_from_mapping(word->sequence, seen)) return nullptr;
  return std::make_unique<PosixEvent>(*posix, std::move(*object), seen);
}

std::unique_ptr<SharedMemoryWriter> PosixSharedObjects::create_memory(std::string_view name,
                                                                      std::uint64_t size) {
  const auto posix = posix_shm_name(name);
  if (!posix) return nullptr;
  Mapping mapping = create_new(*posix, size);
  if (!mapping.valid()) return nullptr;
  return std::make_unique<PosixMemoryWriter>(*posix, std::move(mapping));
}

std::unique_ptr<SharedEventSignal> PosixSharedObjects::create_event(std::string_view name) {
  const auto posix = posix_shm_name(name);
  if (!posix) return nullptr;
  Mapping mapping = create_new(*posix, sizeof(EventWord));
  if (!mapping.valid()) return nullptr;
  return std::make_unique<PosixEventSignal>(*posix, std::move(mapping));
}

std::unique_ptr<SharedObjects> make_shared_objects() { return std::make_unique<PosixSharedObjects>(); }

}  // namespace tolvek
