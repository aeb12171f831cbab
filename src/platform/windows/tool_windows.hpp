// The force loop's hidden window on Windows: an invisible top-level tool
// window, which DirectInput needs to hand a wheel over exclusively (a
// message-only window is not accepted for that).
#pragma once

#include "platform/hidden_window.hpp"

namespace tolvek {

class ToolWindows final : public HiddenWindows {
 public:
  // The window belongs to the calling thread: it must be pumped and
  // destroyed there.
  Result<std::unique_ptr<HiddenWindow>> create() override;
};

}  // namespace tolvek
