// Shared objects over a memory image in this process, for single-threaded
// tests of the telemetry read: the test changes the image between reads,
// removes it (the simulator not running), and can act in the middle of a
// copy the reader makes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/shared_memory.hpp"

namespace vxtest {

class ImageObjects final : public tolvek::SharedObjects {
 public:
  // Called after each copy out of a view with the copy's offset and length.
  using CopyHook = std::function<void(std::uint64_t offset, std::uint64_t length)>;

  // Absent: the memory does not exist.
  void set_memory(std::optional<std::vector<std::uint8_t>> memory);
  std::vector<std::uint8_t>& memory();
  void on_copy(CopyHook hook);
  int opens() const { return state_->opens; }

  std::unique_ptr<tolvek::SharedView> open_view(std::string_view name) override;
  std::unique_ptr<tolvek::SharedEvent> open_event(std::string_view name) override;
  std::unique_ptr<tolvek::SharedMemoryWriter> create_memory(std::string_view name,
                                                            std::uint64_t size) override;
  std::unique_ptr<tolvek::SharedEventSignal> create_event(std::string_view name) override;

  struct State {
    std::optional<std::vector<std::uint8_t>> memory;
    CopyHook hook;
    int opens = 0;
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vxtest
