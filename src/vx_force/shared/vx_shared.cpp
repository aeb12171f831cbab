#include "vx_force/shared/vx_shared.hpp"

#include <cmath>
#include <limits>

namespace tolvek::vx {

const std::shared_ptr<VxShared>& vx_shared_init() {
  // Never destroyed: detached threads may use it until the process ends.
  static const auto* instance = new std::shared_ptr<VxShared>(std::make_shared<VxShared>());
  return *instance;
}

std::uint64_t heartbeat_us_of(double ms) noexcept {
  const double us = ms * 1000.0;
  if (!(us > 0.0)) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (us >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(us);
}

}  // namespace tolvek::vx
