// The clock and plain sleep of the force runtime's threads, injectable so
// tests run the threads on a clock of their own.
#pragma once

namespace tolvek::vx {

class ForceClock {
 public:
  virtual ~ForceClock() = default;
  // Milliseconds of the runtime's clock (`now_ms`).
  virtual double now_ms() = 0;
  // A plain thread sleep; negative and NaN durations sleep not at all.
  virtual void sleep_ms(double duration_ms) = 0;
};

}  // namespace tolvek::vx
