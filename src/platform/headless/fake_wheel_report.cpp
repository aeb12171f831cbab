/*
 * Turns a batch of recorded wheel steps into one log line, and runs a detached thread that, once a
 * second, takes the wheel's steps and logs that line. Because the steps are taken rather than
 * read, each summary covers only what was recorded since the last take.
 */
#include "platform/headless/fake_wheel_report.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/panic.hpp"

namespace tolvek {

std::string fake_wheel_summary(const std::vector<FakeWheelStep>& steps) {
  std::size_t count = 0;
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  std::int32_t last = 0;
  for (const FakeWheelStep& write : steps) {
    // Only writes that carry a magnitude count; every other step, such as "connect" or "stop", is
    // skipped.
    if (write.step != "write" || !write.magnitude) continue;
    // The first counted write seeds both bounds. For example, writes of 40, -10 and 25 give "3
    // writes in the last second, force 25 (-10..40)".
    lowest = count == 0 ? *write.magnitude : std::min(lowest, *write.magnitude);
    highest = count == 0 ? *write.magnitude : std::max(highest, *write.magnitude);
    last = *write.magnitude;
    ++count;
  }
  if (count == 0) return "fake wheel: idle";
  return "fake wheel: " + std::to_string(count) + " writes in the last second, force " +
         std::to_string(last) + " (" + std::to_string(lowest) + ".." + std::to_string(highest) + ")";
}

void report_fake_wheel_every_second(std::shared_ptr<FakeWheel> wheel,
                                    std::function<void(std::string_view)> log) {
  spawn_thread([wheel = std::move(wheel), log = std::move(log)] {
    // Taking the steps each second keeps the wheel's record to one second.
    (void)wheel->take_steps();
    // The loop never ends, and the detached thread holds the wheel's shared pointer, so the wheel
    // lives as long as the process.
    while (true) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      log(fake_wheel_summary(wheel->take_steps()));
    }
  }).detach();
}

}  // namespace tolvek
