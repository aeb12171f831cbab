#include "platform/headless/fake_wheel_report.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/panic.hpp"

namespace tolvek {

std::string fake_wheel_summary(const std::vector<FakeWheelStep>& writes, double from_ms, double to_ms) {
  std::size_t count = 0;
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  std::int32_t last = 0;
  for (const FakeWheelStep& write : writes) {
    if (!write.magnitude || write.time_ms < from_ms || write.time_ms >= to_ms) continue;
    lowest = count == 0 ? *write.magnitude : std::min(lowest, *write.magnitude);
    highest = count == 0 ? *write.magnitude : std::max(highest, *write.magnitude);
    last = *write.magnitude;
    ++count;
  }
  if (count == 0) return "fake wheel: idle";
  return "fake wheel: " + std::to_string(count) + " writes in the last second, force " +
         std::to_string(last) + " (" + std::to_string(lowest) + ".." + std::to_string(highest) + ")";
}

void report_fake_wheel_every_second(std::shared_ptr<FakeWheel> wheel, std::function<double()> now_ms,
                                    std::function<void(std::string_view)> log) {
  spawn_thread([wheel = std::move(wheel), now_ms = std::move(now_ms), log = std::move(log)] {
    double from = now_ms();
    while (true) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double to = now_ms();
      log(fake_wheel_summary(wheel->steps_named("write"), from, to));
      from = to;
    }
  }).detach();
}

}  // namespace tolvek
