// The flag the force loop raises when it ends; its companion threads (the
// stamp thread and the watchdog) check it on every turn and end.
#pragma once

#include <atomic>
#include <memory>

namespace tolvek::vx {

using CompanionStop = std::shared_ptr<std::atomic<bool>>;

inline CompanionStop make_companion_stop() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace tolvek::vx
