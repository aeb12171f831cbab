// Numeric helpers shared by the engine's modules.
//
// The engine never wraps a counter and never lets a cast of an unbounded
// double reach undefined behaviour: counters stop at their type's maximum,
// and float-to-integer conversions clamp in double first.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace vxf {

// Adds to an unsigned counter, stopping at the type's maximum.
template <std::unsigned_integral T>
constexpr T saturating_add(T counter, T amount) noexcept {
  const T room = std::numeric_limits<T>::max() - counter;
  return amount > room ? std::numeric_limits<T>::max() : static_cast<T>(counter + amount);
}

// Counts one more, stopping at the type's maximum.
template <std::unsigned_integral T>
constexpr void saturating_increment(T& counter) noexcept {
  if (counter != std::numeric_limits<T>::max()) {
    ++counter;
  }
}

// Truncates toward zero into an integer type, saturating at its limits;
// not-a-number gives 0.
template <std::integral T>
constexpr T saturate_cast(double value) noexcept {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  // max() + 1 is a power of two and exact in double; anything at or above it saturates.
  constexpr double high_exclusive = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
  if (value <= low) {
    return std::numeric_limits<T>::min();
  }
  if (value >= high_exclusive) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(value);
}

// Narrows to float as IEEE round-to-nearest does, also for values beyond
// float's range (a plain cast of those is undefined behaviour in C++).
constexpr float narrow_to_float(double value) noexcept {
  constexpr double max_float = static_cast<double>(std::numeric_limits<float>::max());
  // Half an ulp above the largest float: from here on the value rounds to infinity.
  constexpr double overflow = 0x1.ffffffp127;
  if (value > max_float) {
    return value >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  }
  if (value < -max_float) {
    return value <= -overflow ? -std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::lowest();
  }
  return static_cast<float>(value);
}

// Wraps into one period: the remainder of truncated division (sign of x),
// plus the period when negative. NaN for a non-finite x or a zero period.
inline double wrap(double x, double period) noexcept {
  const double r = std::fmod(x, period);
  return r < 0.0 ? r + period : r;
}

// Clamps into [low, high]; not-a-number passes through unchanged, as the
// comparisons with it are false. Callers that must not see NaN check first.
constexpr double clamp(double value, double low, double high) noexcept {
  if (value < low) {
    return low;
  }
  if (value > high) {
    return high;
  }
  return value;
}

}  // namespace vxf
