// A telemetry image carrying the 32 variables the engine reads, each with the
// type and element count the simulator uses for it.
#pragma once

#include "support/telemetry/telemetry_image.hpp"

namespace vxtest {

TelemetryImage make_engine_image(ImageOptions options = {});

}  // namespace vxtest
