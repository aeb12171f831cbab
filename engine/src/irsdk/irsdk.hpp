// Reading the simulator's telemetry: layout, variable lookup and snapshots.
#pragma once

#include "irsdk/irsdk_vars.hpp"
#include "irsdk/layout.hpp"
#include "irsdk/snapshot.hpp"
#include "irsdk/var_ref.hpp"
