/*
 * Checks the DirectInput value translations without opening a device: device-type classification,
 * USB ids from product GUIDs, GUID text both ways, UTF-16 to UTF-8 narrowing and the description
 * of a listed controller. It also pins, by literal value, the data format and effect parameters
 * DirectInput receives when an effect is created and when only its magnitude is written, and the
 * text made from a failing HRESULT.
 */
#include "platform/windows/directinput/direct_input_values.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/directinput/hresult_text.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {
namespace {

TEST(DirectInputValues, DrivingDevicesAreTheOnesOfTheDrivingType) {
  struct Case {
    DWORD device_type;
    ControllerKind kind;
  };
  // Only the low byte of the type decides: 0x00010216 still has 0x16 there, while 0x1600 holds it
  // one byte too high.
  const Case cases[] = {
      {0x16, ControllerKind::kDriving},
      {0x00010216, ControllerKind::kDriving},  // a subtype and the HID flag do not matter
      {0x00010115, ControllerKind::kOther},    // a gamepad
      {0x14, ControllerKind::kOther},          // a joystick
      {0x1600, ControllerKind::kOther},        // the driving value outside the type byte
  };
  for (const Case& c : cases) EXPECT_EQ(controller_kind(c.device_type), c.kind) << std::hex << c.device_type;
}

TEST(DirectInputValues, UsbIdsComeOnlyFromHidProductGuids) {
  // Data1 carries the packed ids and Data4 must hold exactly the bytes shown; the check below
  // shows the vendor id sits in the low 16 bits of the packed value.
  const GUID wheel = {pack_usb_ids(0x046D, 0xC24F), 0x0000, 0x0000, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
  EXPECT_EQ(usb_ids_of_product(wheel), pack_usb_ids(0x046D, 0xC24F));
  EXPECT_EQ(usb_ids_of_product(wheel).value() & 0xFFFF, 0x046Du);

  // The match is case-sensitive and positional: one lowercased letter, or the same letters moved
  // to the front of Data4, gives no ids.
  GUID almost = wheel;
  almost.Data4[7] = 'd';
  EXPECT_EQ(usb_ids_of_product(almost), std::nullopt);
  GUID shifted = {wheel.Data1, 0, 0, {'P', 'I', 'D', 'V', 'I', 'D', 0, 0}};
  EXPECT_EQ(usb_ids_of_product(shifted), std::nullopt);
  EXPECT_EQ(usb_ids_of_product(GUID_XAxis), std::nullopt);
}

TEST(DirectInputValues, GuidTextRoundTripsAndRejectsOtherForms) {
  const GUID guid = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  const std::string text = guid_text(guid);
  EXPECT_EQ(text, "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
  const auto parsed = parse_guid(text);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(IsEqualGUID(*parsed, guid));
  const auto lower = parse_guid("{0123abcd-4567-89ef-fedc-ba9876543210}");
  ASSERT_TRUE(lower);
  EXPECT_TRUE(IsEqualGUID(*lower, guid));

  // Rejected: empty text, missing braces, a misplaced hyphen, a non-hex digit, a sign, one digit
  // too many, and a path that is no GUID at all.
  for (const char* bad : {"", "0123ABCD-4567-89EF-FEDC-BA9876543210", "{0123ABCD-4567-89EF-FEDC-BA9876543210",
                          "{0123ABCD-4567-89EF-FEDCBA9876543210-}", "{0123ABCD-4567-89EF-FEDC-BA987654321G}",
                          "{+123ABCD-4567-89EF-FEDC-BA9876543210}", "{0123ABCD-4567-89EF-FEDC-BA98765432100}",
                          "/dev/input/event3"}) {
    EXPECT_EQ(parse_guid(bad), std::nullopt) << bad;
  }
}

TEST(WindowsText, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::wstring text;
    std::string utf8;
  };
  // A lone surrogate becomes U+FFFD (EF BF BD); in the last case the first high surrogate has no
  // partner and is replaced, while the next two still form one four-byte character.
  const Case cases[] = {
      {L"Wheel", "Wheel"},
      {L"R\u00e9gie \u00c6", "R\xC3\xA9gie \xC3\x86"},
      {std::wstring{L'\xD83C', L'\xDFCE'}, "\xF0\x9F\x8F\x8E"},  // a pair: one code point
      {std::wstring{L'a', L'\xD83C'}, "a\xEF\xBF\xBD"},          // a high one at the end
      {std::wstring{L'\xDFCE', L'b'},
       "\xEF\xBF\xBD"
       "b"},  // a low one alone
      {std::wstring{L'\xD83C', L'\xD83C', L'\xDFCE'}, "\xEF\xBF\xBD\xF0\x9F\x8F\x8E"},
  };
  for (const Case& c : cases) EXPECT_EQ(narrow(c.text), c.utf8);
}

TEST(DirectInputValues, ListedControllerIsDescribedFromItsRecord) {
  DIDEVICEINSTANCEW device{};
  device.dwSize = sizeof device;
  device.guidInstance = {0xA1B2C3D4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  device.dwDevType = 0x00010216;
  const std::wstring name = L"Racing Wheel \u00dc";
  std::wmemcpy(device.tszProductName, name.c_str(), name.size() + 1);
  // The mark placed after the terminator checks that the name ends at the first zero, not at the
  // end of the field.
  device.tszProductName[name.size() + 1] = L'x';  // what follows the zero is not the name

  const FfbControllerInfo info = describe_controller(device);
  EXPECT_EQ(info.name, "Racing Wheel \xC3\x9C");
  EXPECT_EQ(info.instance, "{A1B2C3D4-1111-2222-0102-030405060708}");
  EXPECT_EQ(info.kind, ControllerKind::kDriving);

  // A name that fills the whole field without a zero is taken whole.
  std::wmemset(device.tszProductName, L'w', std::size(device.tszProductName));
  // With no zero in the field, the read is bounded by the array length, so every character becomes
  // part of the name.
  EXPECT_EQ(describe_controller(device).name, std::string(std::size(device.tszProductName), 'w'));
}

TEST(DirectInputValues, DataFormatReportsTheXAxisAbsolute) {
  // Sizes, flags and the axis type are compared as literals, so any change to what DirectInput
  // receives shows up here.
  const XAxisDataFormat format;
  EXPECT_EQ(format.format.dwSize, 32u);
  EXPECT_EQ(format.format.dwObjSize, 24u);
  EXPECT_EQ(format.format.dwFlags, static_cast<DWORD>(DIDF_ABSAXIS));
  EXPECT_EQ(format.format.dwDataSize, 4u);
  EXPECT_EQ(format.format.dwNumObjs, 1u);
  EXPECT_EQ(format.format.rgodf, &format.axis);
  EXPECT_TRUE(IsEqualGUID(*format.axis.pguid, GUID_XAxis));
  EXPECT_EQ(format.axis.dwOfs, 0u);
  EXPECT_EQ(format.axis.dwType, 0x00FFFF03u);
  EXPECT_EQ(format.axis.dwFlags, 0u);
}

TEST(DirectInputValues, CreatedEffectIsASilentConstantForceOnX) {
  ConstantForceParameters parameters;
  // A 120 ms duration becomes 120000 microseconds; the effect starts at magnitude 0, and its axis,
  // direction and force data all live inside ConstantForceParameters.
  fill_creation_parameters(parameters, std::chrono::milliseconds(120));
  const DIEFFECT& effect = parameters.effect;
  EXPECT_EQ(effect.dwSize, 80u);
  EXPECT_EQ(effect.dwFlags, 0x12u);
  EXPECT_EQ(effect.dwDuration, 120000u);
  EXPECT_EQ(effect.dwSamplePeriod, 0u);
  EXPECT_EQ(effect.dwGain, 10000u);
  EXPECT_EQ(effect.dwTriggerButton, 0xFFFFFFFFu);
  EXPECT_EQ(effect.dwTriggerRepeatInterval, 0u);
  ASSERT_EQ(effect.cAxes, 1u);
  EXPECT_EQ(effect.rgdwAxes[0], 0u);
  EXPECT_EQ(effect.rglDirection[0], 1);
  EXPECT_EQ(effect.lpEnvelope, nullptr);
  EXPECT_EQ(effect.cbTypeSpecificParams, 4u);
  ASSERT_EQ(effect.lpvTypeSpecificParams, &parameters.force);
  EXPECT_EQ(parameters.force.lMagnitude, 0);
  EXPECT_EQ(effect.dwStartDelay, 0u);
}

TEST(DirectInputValues, WriteCarriesOnlyTheClampedMagnitude) {
  struct Case {
    std::int32_t asked;
    LONG written;
  };
  const Case cases[] = {{0, 0},           {2500, 2500},       {-7300, -7300},
                        {10000, 10000},   {-10000, -10000},   {10001, 10000},
                        {-10001, -10000}, {INT32_MAX, 10000}, {INT32_MIN, -10000}};
  // One parameters object serves every case, so each write must also clear what creation filled
  // in, such as the duration and the axis arrays.
  ConstantForceParameters parameters;
  fill_creation_parameters(parameters, std::chrono::milliseconds(120));
  for (const Case& c : cases) {
    // Magnitudes are clamped to -10000..10000: 2500 passes through, 10001 becomes 10000 and
    // INT32_MIN becomes -10000.
    fill_write_parameters(parameters, c.asked);
    const DIEFFECT& effect = parameters.effect;
    EXPECT_EQ(parameters.force.lMagnitude, c.written) << c.asked;
    EXPECT_EQ(effect.dwSize, 80u);
    EXPECT_EQ(effect.dwFlags, 0x12u);
    EXPECT_EQ(effect.cbTypeSpecificParams, 4u);
    EXPECT_EQ(effect.lpvTypeSpecificParams, &parameters.force);
    // Every other member is zero: a write changes nothing but the magnitude.
    EXPECT_EQ(effect.dwDuration | effect.dwGain | effect.dwTriggerButton | effect.cAxes | effect.dwStartDelay,
              0u);
    EXPECT_EQ(effect.rgdwAxes, nullptr);
    EXPECT_EQ(effect.rglDirection, nullptr);
    EXPECT_EQ(effect.lpEnvelope, nullptr);
  }
  EXPECT_EQ(kWriteFlags, 0x20000100u);
}

TEST(DirectInputValues, DurationNeverBecomesEndless) {
  using std::chrono::milliseconds;
  // Milliseconds become microseconds and non-positive durations give 0; the largest one is capped
  // below INFINITE, the endless duration, at a whole number of milliseconds.
  EXPECT_EQ(effect_duration_us(milliseconds(120)), 120000u);
  EXPECT_EQ(effect_duration_us(milliseconds(0)), 0u);
  EXPECT_EQ(effect_duration_us(milliseconds(-5)), 0u);
  EXPECT_LT(effect_duration_us(milliseconds(INT64_MAX)), INFINITE);
  EXPECT_EQ(effect_duration_us(milliseconds(INT64_MAX)) % 1000, 0u);
}

TEST(HresultText, SystemDescriptionWithTheCodeOrTheCodeAlone) {
  // The system's description comes first, then the code as eight upper-case hex digits in
  // parentheses, all on one line; a code without a description gives the hex alone.
  const std::string denied = hresult_text(E_ACCESSDENIED);
  EXPECT_TRUE(denied.ends_with(" (0x80070005)")) << denied;
  EXPECT_GT(denied.size(), std::string(" (0x80070005)").size());
  EXPECT_EQ(denied.find('\n'), std::string::npos);
  // DirectInput's own codes have no system description.
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0x8004FFF1)), "0x8004FFF1");
}

}  // namespace
}  // namespace tolvek
