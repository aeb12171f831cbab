// The settings the core gives the force loop, as kept in the shared record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cues/cues.hpp"

namespace tolvek::vx {

// The car the core has chosen. Its torque figures are bounded by the loop.
struct CarChoice {
  std::optional<double> peak_nm;  // clean peak torque, N·m
  std::string name;               // 1 to 80 bytes of UTF-8
  std::optional<double> gain_nm;  // automatic-gain torque, N·m

  friend bool operator==(const CarChoice&, const CarChoice&) = default;
};

struct CuesAndAssists {
  vxf::CueTrack cue_track{};
  double power = 0.0;    // 0..1, low-speed power assist
  double damping = 0.0;  // 0..1
  double slip = 0.0;     // 0..2, slip-pulse level
  bool impact = true;    // impact softening
};

inline constexpr std::size_t kDemoRequestLevels = 4;
inline constexpr std::size_t kDemoEffectMaxBytes = 20;

// The effect preview the core asks for; a new id starts a new preview.
struct DemoRequest {
  std::optional<double> unit;  // as the core sent it; the loop bounds it
  std::string effect;          // an effect name of at most 20 bytes, or empty
  std::array<double, kDemoRequestLevels> level_slots{};
  std::uint8_t level_count = 0;
  std::uint64_t id = 0;
  bool stop = false;

  std::span<const double> levels() const { return {level_slots.data(), level_count}; }
  friend bool operator==(const DemoRequest&, const DemoRequest&) = default;
};

}  // namespace tolvek::vx
