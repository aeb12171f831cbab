// Time for the shell's polling loops, injectable so the time rules can be
// checked without waiting.
#pragma once

#include <chrono>
#include <thread>

namespace tolvek {

class LoopClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  virtual ~LoopClock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::milliseconds pause) = 0;
};

class SteadyLoopClock final : public LoopClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace tolvek
