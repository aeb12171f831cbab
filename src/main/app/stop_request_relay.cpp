#include "main/app/stop_request_relay.hpp"

namespace tolvek {

// The target is called under the lock, so a request that comes while the
// kept ones are handed over cannot overtake them.
void StopRequestRelay::request() {
  std::lock_guard lock(mutex_);
  if (target_) {
    target_();
  } else {
    ++kept_;
  }
}

void StopRequestRelay::hand_to(std::function<void()> target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
  for (; kept_ > 0; --kept_) target_();
}

}  // namespace tolvek
