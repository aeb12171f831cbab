// The simulator's named memory and event as Win32 objects: a file mapping
// backed by the paging file and an event, under the simulator's own names
// ("Local\Name", the session's namespace).
#pragma once

#include "platform/shared_memory.hpp"

namespace tolvek {

class WindowsSharedObjects final : public SharedObjects {
 public:
  std::unique_ptr<SharedView> open_view(std::string_view name) override;
  std::unique_ptr<SharedEvent> open_event(std::string_view name) override;
  std::unique_ptr<SharedMemoryWriter> create_memory(std::string_view name, std::uint64_t size) override;
  std::unique_ptr<SharedEventSignal> create_event(std::string_view name) override;
};

}  // namespace tolvek
