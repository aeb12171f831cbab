// The force loop's reading of the core's settings from the shared record:
// the levels every 100 ms, and a new engine when the core names another car.
#pragma once

#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

// A level from the core within [low, high]; 0 when it is not finite.
double bounded_level(double value, double low, double high) noexcept;

// Copies textures, cues and assists, car effects and the automatic-gain flag
// into the engine, each record under its own lock and bounded after the lock
// is released.
void refresh_engine_settings(VxShared& shared, vxf::ForceEngine& engine);

// A real as the car line shows it: the shortest text that reads back the
// same, with at least one decimal ("40.0", "1.0e+21").
std::string car_figure_text(double value);

// "ZU Viziz: car {}, clean peak {} Nm, auto gain {} Nm" with the core's
// figures as it sent them, each "None" or "Some(...)".
std::string car_line(const CarChoice& car);

// When the core names a car other than `current`, the engine is rebuilt for
// it (the old engine's settings carried over), `current` takes the new name
// and the log line is returned.
std::optional<std::string> rebuild_for_car(VxShared& shared, vxf::ForceEngine& engine,
                                           std::optional<std::string>& current);

}  // namespace tolvek::vx
