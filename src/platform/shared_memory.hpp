// Named memory and events shared with another process on the same machine:
// the simulator's telemetry and its data-valid event.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tolvek {

// A read-only view of memory that another process writes without locks.
// Its size is fixed when it is opened. The writer may shrink the memory
// meanwhile (it is outside input): reading never faults, it only fails.
class SharedView {
 public:
  virtual ~SharedView() = default;
  virtual std::uint64_t size() const = 0;
  // Copies the bytes at [offset, offset + out.size()); false when that range
  // does not lie wholly inside the view or the memory no longer holds it
  // (`out` may then be partly written).
  virtual bool copy(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Whether the name now leads to another object, or to none: the writer
  // went, and perhaps a new one came. Where the system keeps a named object
  // for as long as anyone holds it, the writer's next start finds this one,
  // so it never is.
  virtual bool replaced() const { return false; }
};

enum class EventWait { kSignalled, kTimedOut, kFailed };

// An event another process signals. Each signal wakes a waiter once: a
// signal is never left set, so waiting again blocks until the next one.
class SharedEvent {
 public:
  virtual ~SharedEvent() = default;
  // Waits at most `limit` for a signal given after this event was opened or
  // after the previous wait returned. Where the system's events only wake
  // the threads waiting at that moment (the simulator's own, on its system),
  // a signal given between two waits is missed.
  virtual EventWait wait(std::chrono::milliseconds limit) = 0;
  // As for `SharedView`.
  virtual bool replaced() const { return false; }
};

// The writing side, held by the process that creates the memory.
class SharedMemoryWriter {
 public:
  virtual ~SharedMemoryWriter() = default;
  virtual std::span<std::uint8_t> bytes() = 0;
};

// The signalling side of an event.
class SharedEventSignal {
 public:
  virtual ~SharedEventSignal() = default;
  // Wakes every waiter once.
  virtual void signal() = 0;
};

// Opens and creates the named objects. Names have the simulator's form
// ("Local\Name"); each back-end maps them to its own namespace. The created
// objects disappear from the namespace when their writer is destroyed (where
// the system keeps a named object while anyone holds it, once the last
// reader has let go too).
class SharedObjects {
 public:
  virtual ~SharedObjects() = default;
  // Null while nobody has created the memory (or it cannot be mapped).
  virtual std::unique_ptr<SharedView> open_view(std::string_view name) = 0;
  virtual std::unique_ptr<SharedEvent> open_event(std::string_view name) = 0;
  // Null when the name is taken or the system refuses.
  virtual std::unique_ptr<SharedMemoryWriter> create_memory(std::string_view name, std::uint64_t size) = 0;
  virtual std::unique_ptr<SharedEventSignal> create_event(std::string_view name) = 0;
};

// The system back-end's named objects.
std::unique_ptr<SharedObjects> make_shared_objects();

}  // namespace tolvek
