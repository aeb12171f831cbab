// How the force loop shapes the force it sends: the fade-in after the wheel
// is taken, the cap, the rise limit and the slope by which a force falls to
// zero before the wheel is let go.
#pragma once

namespace tolvek::vx {

// The turn's time step as the slopes use it: 0..5 ms, 0 when not finite.
double slope_step_ms(double dt_ms) noexcept;

// One stopping turn: the force falls by max(cap, |output|, 0.5) x dt / 40
// and never crosses zero. The fall is never slower than half of full scale
// per 40 ms, so any force is gone within 40 x (1 + ln 2), about 68 ms, even
// with no cap at all; a force within a cap of 0.5 or more is gone in 40 ms.
double stopping_output(double output, double cap, double dt_ms) noexcept;

// The fade-in grows by dt / 1000: a full second of turns from 0 to 1.
double faded_in(double fade, double dt_ms) noexcept;

// The force the wheel gets this turn from the wanted force `wanted`: faded,
// held within the cap and limited in its rise to 0.05 per millisecond.
double shaped_output(double previous, double wanted, double fade, double cap, double dt_ms) noexcept;

}  // namespace tolvek::vx
