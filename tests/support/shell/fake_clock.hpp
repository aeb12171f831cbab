// The one LoopClock of the tests: time moves only when the code sleeps or the
// test (or a scripted request) advances it.
#pragma once

#include <chrono>
#include <vector>

#include "base/loop_clock.hpp"

namespace tolvek::test {

class FakeClock final : public LoopClock {
 public:
  Instant now() override { return now_; }
  void sleep_for(std::chrono::milliseconds pause) override {
    sleeps.push_back(pause);
    now_ += pause;
  }
  void advance(std::chrono::milliseconds time) { now_ += time; }
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Instant{});
  }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  Instant now_{};
};

}  // namespace tolvek::test
