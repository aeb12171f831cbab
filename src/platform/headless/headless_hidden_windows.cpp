/*
 * Hands out windows with native handle 0 that do nothing when pumped. Once a test has set a
 * failure text, every creation returns that failure instead.
 */
#include "platform/headless/headless_hidden_windows.hpp"

namespace tolvek {

namespace {

class NoWindow final : public HiddenWindow {
 public:
  std::uintptr_t native() const override { return 0; }
  void pump_messages() override {}
};

}  // namespace

void HeadlessHiddenWindows::fail_with(std::string text) {
  std::lock_guard hold(mutex_);
  failure_ = std::move(text);
}

Result<std::unique_ptr<HiddenWindow>> HeadlessHiddenWindows::create() {
  std::lock_guard hold(mutex_);
  if (failure_) return Failure{*failure_};
  return std::unique_ptr<HiddenWindow>(std::make_unique<NoWindow>());
}

}  // namespace tolvek
