/*
 * Translates between DirectInput's records and this program's values. A device record becomes a
 * controller description whose instance GUID travels as braced text and is parsed back before a
 * device is opened. The constant force lives in one ConstantForceParameters whose DIEFFECT points
 * at the axis, direction and force stored beside it, so the object must not move while DirectInput
 * reads it, and its copying is deleted. Creation fills every field once; each later write clears
 * the DIEFFECT and sets only what kWriteFlags asks DirectInput to read.
 */
#include "platform/windows/directinput/direct_input_values.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/windows/windows_text.hpp"

namespace tolvek {

namespace {

constexpr std::array<unsigned char, 6> kPidVid = {'P', 'I', 'D', 'V', 'I', 'D'};
// Braces, 32 hex digits and four hyphens: 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38; the
// text buffer adds one for the terminator.
constexpr std::size_t kGuidTextLength = 38;

// Every byte of these records is part of an interface DirectInput checks by size.
static_assert(sizeof(DIOBJECTDATAFORMAT) == 24);
static_assert(sizeof(DIDATAFORMAT) == 32);
static_assert(sizeof(DIEFFECT) == 80);
static_assert(sizeof(DICONSTANTFORCE) == 4);
static_assert(sizeof(DIPROPDWORD) == 20 && sizeof(DIPROPHEADER) == 16);
static_assert(kWriteFlags == 0x20000100);
static_assert(kEffectFlags == 0x12);
static_assert(kAttachedForceFeedback == 0x101);
static_assert(kWheelCooperation == 9);

// Reads hex digits of either case, most significant first; any other character, a sign or blank
// included, fails the whole run. parse_guid passes 2, 4 or 8 digits, which fit in 32 bits.
// Example: "1A" gives 1 * 16 + 10 = 26.
std::optional<unsigned> hex_digits(std::string_view text) {
  unsigned value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

ControllerKind controller_kind(DWORD device_type) {
  return GET_DIDEVICE_TYPE(device_type) == DI8DEVTYPE_DRIVING ? ControllerKind::kDriving
                                                              : ControllerKind::kOther;
}

std::optional<ForceFeedbackId> usb_ids_of_product(const GUID& product) {
  if (!std::equal(kPidVid.begin(), kPidVid.end(), product.Data4 + 2)) return std::nullopt;
  return static_cast<ForceFeedbackId>(product.Data1);
}

std::string guid_text(const GUID& guid) {
  std::array<char, kGuidTextLength + 1> text{};
  std::snprintf(text.data(), text.size(), "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text.data();
}

std::optional<GUID> parse_guid(std::string_view text) {
  // The hyphens sit after the brace and groups of 8, 4, 4 and 4 digits, at 9, 14, 19 and 24; the
  // closing brace is at 37.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return std::nullopt;
  }
  const auto data1 = hex_digits(text.substr(1, 8));
  const auto data2 = hex_digits(text.substr(10, 4));
  const auto data3 = hex_digits(text.substr(15, 4));
  if (!data1 || !data2 || !data3) return std::nullopt;
  GUID guid{};
  guid.Data1 = *data1;
  guid.Data2 = static_cast<unsigned short>(*data2);
  guid.Data3 = static_cast<unsigned short>(*data3);
  for (std::size_t i = 0; i < 8; ++i) {
    // The first two bytes of Data4 stand before the fourth hyphen, at 20 and 22; the other six
    // follow it, at 25 to 35. Example: i = 3 reads from 25 + 2 * 1 = 27.
    const std::size_t at = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    const auto byte = hex_digits(text.substr(at, 2));
    if (!byte) return std::nullopt;
    guid.Data4[i] = static_cast<unsigned char>(*byte);
  }
  return guid;
}

FfbControllerInfo describe_controller(const DIDEVICEINSTANCEW& device) {
  return FfbControllerInfo{
      narrow_field(std::wstring_view(device.tszProductName, std::size(device.tszProductName))),
      guid_text(device.guidInstance), controller_kind(device.dwDevType)};
}

XAxisDataFormat::XAxisDataFormat() {
  // The X axis at offset 0 of the device data, the same offset fill_creation_parameters names as
  // the effect's axis.
  axis = DIOBJECTDATAFORMAT{&GUID_XAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
  format =
      DIDATAFORMAT{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(LONG), 1, &axis};
}

DWORD effect_duration_us(std::chrono::milliseconds duration) {
  // One below INFINITE, so a clamped duration never reads as endless. Milliseconds are clamped
  // before multiplying, so the product cannot wrap: 4294967 ms gives 4294967000 us. Negative
  // durations become 0; 2500 ms gives 2500000.
  constexpr std::int64_t kLongest = std::numeric_limits<DWORD>::max() - 1;
  const std::int64_t ms = std::clamp<std::int64_t>(duration.count(), 0, kLongest / 1000);
  return static_cast<DWORD>(ms * 1000);
}

void fill_creation_parameters(ConstantForceParameters& parameters, std::chrono::milliseconds duration) {
  parameters.axes[0] = 0;  // the X axis: offset 0 of the data format
  parameters.directions[0] = 1;
  // Magnitude 0 until the first write, so creating the effect pushes nothing.
  parameters.force = DICONSTANTFORCE{0};
  DIEFFECT& effect = parameters.effect;
  effect = DIEFFECT{};
  effect.dwSize = sizeof(DIEFFECT);
  effect.dwFlags = kEffectFlags;
  effect.dwDuration = effect_duration_us(duration);
  effect.dwSamplePeriod = 0;
  effect.dwGain = DI_FFNOMINALMAX;
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.dwTriggerRepeatInterval = 0;
  effect.cAxes = 1;
  effect.rgdwAxes = parameters.axes;
  effect.rglDirection = parameters.directions;
  effect.lpEnvelope = nullptr;
  effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
  effect.lpvTypeSpecificParams = &parameters.force;
  effect.dwStartDelay = 0;
}

void fill_write_parameters(ConstantForceParameters& parameters, std::int32_t magnitude) {
  parameters.force = DICONSTANTFORCE{std::clamp(magnitude, -kMaxMagnitude, kMaxMagnitude)};
  DIEFFECT& effect = parameters.effect;
  // Only size, flags and the force are set: with kWriteFlags, SetParameters reads the
  // type-specific parameters and restarts the effect, so the axis, direction and duration given at
  // creation stay in force.
  effect = DIEFFECT{};
  effect.dwSize = sizeof(DIEFFECT);
  effect.dwFlags = kEffectFlags;
  effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
  effect.lpvTypeSpecificParams = &parameters.force;
}

}  // namespace tolvek
