// A line a second about what the fake wheel is doing, so a run without a
// wheel shows in its log that the force loop drives one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/headless/fake_wheel.hpp"

namespace tolvek {

// "fake wheel: {n} writes in the last second, force {f} ({min}..{max})" for
// the writes recorded since `from_ms` up to `to_ms`, or "fake wheel: idle".
std::string fake_wheel_summary(const std::vector<FakeWheelStep>& writes, double from_ms, double to_ms);

// Writes the summary of the past second every second, through `log`, for
// as long as the process runs.
void report_fake_wheel_every_second(std::shared_ptr<FakeWheel> wheel, std::function<double()> now_ms,
                                    std::function<void(std::string_view)> log);

}  // namespace tolvek
