// Where no input system needs a window: a window that is nothing, whose
// creation tests can make fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/hidden_window.hpp"

namespace tolvek {

class HeadlessHiddenWindows final : public HiddenWindows {
 public:
  // Every later creation fails with `text`.
  void fail_with(std::string text);
  Result<std::unique_ptr<HiddenWindow>> create() override;

 private:
  std::mutex mutex_;
  std::optional<std::string> failure_;
};

}  // namespace tolvek
