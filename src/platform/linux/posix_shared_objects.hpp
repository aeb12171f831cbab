// Shared memory and events as POSIX shared-memory objects: "Local\Name"
// becomes "/Name". An event is a small object holding a sequence counter
// that the signaller raises and waiters sleep on with a futex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shared_memory.hpp"

namespace tolvek {

// "/Name" for "Local\Name" (or a bare "Name"); absent for names that cannot
// be a POSIX object name: empty, or holding another slash or backslash.
std::optional<std::string> posix_shm_name(std::string_view name);

class PosixSharedObjects final : public SharedObjects {
 public:
  std::unique_ptr<SharedView> open_view(std::string_view name) override;
  std::unique_ptr<SharedEvent> open_event(std::string_view name) override;
  std::unique_ptr<SharedMemoryWriter> create_memory(std::string_view name, std::uint64_t size) override;
  std::unique_ptr<SharedEventSignal> create_event(std::string_view name) override;
};

}  // namespace tolvek
