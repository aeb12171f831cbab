// The invisible window some input systems need to hand a device to a
// program exclusively.
#pragma once

#include <cstdint>
#include <memory>

#include "base/result.hpp"

namespace tolvek {

class HiddenWindow {
 public:
  virtual ~HiddenWindow() = default;
  // The system's handle, given to the input system; 0 where none is needed.
  virtual std::uintptr_t native() const = 0;
  // Delivers the messages waiting for the window; never blocks.
  virtual void pump_messages() = 0;
};

class HiddenWindows {
 public:
  virtual ~HiddenWindows() = default;
  virtual Result<std::unique_ptr<HiddenWindow>> create() = 0;
};

}  // namespace tolvek
