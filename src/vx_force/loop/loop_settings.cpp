/*
 * Copies the core's settings from the shared record into the force engine, bounding each level so
 * that out-of-range or non-finite values never reach it. Each shared record is copied out under
 * its lock and bounded after the lock is released. When the core names another car, the engine is
 * rebuilt. The car line prints figures so that whole numbers still show a decimal.
 */
#include "vx_force/loop/loop_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvek::vx {

namespace {
constexpr double kLowestRedline = 1000.0;
constexpr double kHighestRedline = 30000.0;

std::string optional_figure(const std::optional<double>& value) {
  return value ? "Some(" + car_figure_text(*value) + ")" : "None";
}
}  // namespace

double bounded_level(double value, double low, double high) noexcept {
  // Non-finite values become 0, not a bound: bounded_level(inf, 0, 2) is 0, while bounded_level(3,
  // 0, 2) is 2.
  return std::isfinite(value) ? std::clamp(value, low, high) : 0.0;
}

void refresh_engine_settings(VxShared& shared, vxf::ForceEngine& engine) {
  // The lock guard is a temporary that is released at the end of this statement, so the bounding
  // below runs without holding it.
  const vxf::TextureSettings textures = *shared.textures.lock();
  engine.texture_settings = vxf::TextureSettings{bounded_level(textures.kerb, 0.0, 2.0),
                                                 bounded_level(textures.grip, 0.0, 2.0),
                                                 bounded_level(textures.rear, 0.0, 2.0),
                                                 bounded_level(textures.reserve, 0.0, 2.0),
                                                 bounded_level(textures.abs, 0.0, 2.0),
                                                 bounded_level(textures.engine, 0.0, 2.0),
                                                 textures.preset};

  const CuesAndAssists assists = *shared.cues_assists.lock();
  engine.cues = assists.cue_track;
  engine.power = bounded_level(assists.power, 0.0, 1.0);
  engine.damping = bounded_level(assists.damping, 0.0, 1.0);
  engine.slip = bounded_level(assists.slip, 0.0, 2.0);
  engine.impact = assists.impact;

  const vxf::CarEffectSettings effects = *shared.car_effects.lock();
  vxf::CarEffectSettings bounded{};
  // A redline that is non-finite or outside 1000..30000 rpm is not passed on, and bounded keeps
  // the default-built record's value.
  if (effects.redline_rpm && std::isfinite(*effects.redline_rpm) && *effects.redline_rpm >= kLowestRedline &&
      *effects.redline_rpm <= kHighestRedline) {
    bounded.redline_rpm = effects.redline_rpm;
  }
  bounded.lockup = bounded_level(effects.lockup, 0.0, 2.0);
  bounded.spin = bounded_level(effects.spin, 0.0, 2.0);
  bounded.shift = bounded_level(effects.shift, 0.0, 2.0);
  bounded.limiter = bounded_level(effects.limiter, 0.0, 2.0);
  bounded.bumps = bounded_level(effects.bumps, 0.0, 2.0);
  engine.car_settings = bounded;

  engine.auto_on = shared.auto_gain.load();
}

std::string car_figure_text(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, written.ptr);
  // to_chars prints 40.0 as "40", so ".0" is added; "2.5", "inf" and "nan" are returned unchanged.
  if (!std::isfinite(value) || text.find('.') != std::string::npos) return text;
  // Large and tiny figures come in exponent form ("1e+21"): the decimal
  // goes in front of the exponent ("1.0e+21").
  const std::size_t exponent = text.find('e');
  text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
  return text;
}

std::string car_line(const CarChoice& car) {
  return "ZU Viziz: car " + car.name + ", clean peak " + optional_figure(car.peak_nm) + " Nm, auto gain " +
         optional_figure(car.gain_nm) + " Nm";
}

std::optional<std::string> rebuild_for_car(VxShared& shared, vxf::ForceEngine& engine,
                                           std::optional<std::string>& current) {
  const std::optional<CarChoice> car = *shared.car.lock();
  if (!car || car->name == current) return std::nullopt;
  // current is updated only after new_car_engine returns, so if it throws, current keeps the old
  // name and the next call tries again.
  engine = vxf::new_car_engine(engine, car->peak_nm, car->gain_nm);
  current = car->name;
  return car_line(*car);
}

}  // namespace tolvek::vx
