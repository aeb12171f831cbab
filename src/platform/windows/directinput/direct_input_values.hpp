// What this program hands DirectInput and reads back from it, apart from the
// calls themselves: the X-axis data format, the constant force's parameters,
// and the reading of device records.
#pragma once

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/force_feedback_devices.hpp"
#include "platform/force_feedback_wheel.hpp"

namespace tolvek {

// The interface version this program is written for.
inline constexpr DWORD kDirectInputVersion = 0x0800;
// Attached force-feedback game controllers, wheels or not.
inline constexpr DWORD kGameControllers = DI8DEVCLASS_GAMECTRL;
inline constexpr DWORD kAttachedForceFeedback = DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK;
// Exclusive use, also while the simulator has the focus.
inline constexpr DWORD kWheelCooperation = DISCL_EXCLUSIVE | DISCL_BACKGROUND;
// Each write sets the magnitude and starts the effect again.
inline constexpr DWORD kWriteFlags = DIEP_START | DIEP_TYPESPECIFICPARAMS;
inline constexpr DWORD kEffectFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
inline constexpr std::int32_t kMaxMagnitude = DI_FFNOMINALMAX;

ControllerKind controller_kind(DWORD device_type);

// The USB ids held in a product GUID of DirectInput's HID form (the last six
// bytes spell "PIDVID"); none for any other product GUID.
std::optional<ForceFeedbackId> usb_ids_of_product(const GUID& product);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back; parsing takes only that form.
std::string guid_text(const GUID& guid);
std::optional<GUID> parse_guid(std::string_view text);

// A listed device as the force loop sees it.
FfbControllerInfo describe_controller(const DIDEVICEINSTANCEW& device);

// The device reports its X axis as an absolute axis at offset 0 and nothing
// else. DirectInput keeps pointers into it: it lives as long as the device.
struct XAxisDataFormat {
  DIOBJECTDATAFORMAT axis;
  DIDATAFORMAT format;

  XAxisDataFormat();
  XAxisDataFormat(const XAxisDataFormat&) = delete;
  XAxisDataFormat& operator=(const XAxisDataFormat&) = delete;
};

// The constant force's parameters with the records they point to.
struct ConstantForceParameters {
  DWORD axes[1] = {};
  LONG directions[1] = {};
  DICONSTANTFORCE force{};
  DIEFFECT effect{};

  ConstantForceParameters() = default;
  ConstantForceParameters(const ConstantForceParameters&) = delete;
  ConstantForceParameters& operator=(const ConstantForceParameters&) = delete;
};

// Magnitude 0 on the X axis, full gain, no trigger, lasting `duration` per start.
void fill_creation_parameters(ConstantForceParameters& parameters, std::chrono::milliseconds duration);
// Only the magnitude, clamped to the nominal range, for `SetParameters` with `kWriteFlags`.
void fill_write_parameters(ConstantForceParameters& parameters, std::int32_t magnitude);

// Microseconds as DirectInput counts them; never INFINITE, which would keep
// the force on after the last write.
DWORD effect_duration_us(std::chrono::milliseconds duration);

}  // namespace tolvek
