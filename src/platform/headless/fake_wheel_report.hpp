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
// the writes among `steps` (a second's worth), or "fake wheel: idle".
std::string fake_wheel_summary(const std::vector<FakeWheelStep>& steps);

// Writes the summary of the past second every second, through `log`, for
// as long as the process runs. It takes the wheel's steps as it goes, so
// the wheel holds at most about a second of them.
void report_fake_wheel_every_second(std::shared_ptr<FakeWheel> wheel,
                                    std::function<void(std::string_view)> log);

}  // namespace tolvek
