// The calls the wheel makes on a DirectInput device, seen by a stand-in
// device: Wine has no force-feedback device, so this is where the constant
// force's creation, writes and stop-all are checked.
#include "platform/windows/directinput/direct_input_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {
namespace {

// What the stand-in saw, kept apart from the COM objects so it outlives them.
struct Seen {
  // Each call() appends the method's name. The destructors add "device Release" and "effect
  // Release", so the order of releases can be checked too.
  std::vector<std::string> calls;
  std::map<std::string, HRESULT> failures;  // a call to fail, with its code
  // When this is set, CreateEffect reports success but hands back no effect object.
  bool create_no_effect = false;
  // The format, its first object and that object's GUID are copied here, because they are read
  // after the call has returned.
  DIDATAFORMAT format{};
  DIOBJECTDATAFORMAT axis{};
  GUID axis_guid{};
  HWND window = nullptr;
  DWORD cooperation = 0;
  bool autocenter_property = false;
  DIPROPDWORD autocenter{};
  GUID effect_guid{};
  DIEFFECT created{};
  // These start at 99, so that an axis of 0, a direction of 1 and a magnitude of 0 prove that they
  // were written.
  DWORD created_axis = 99;
  LONG created_direction = 99;
  LONG created_magnitude = 99;
  std::vector<std::pair<LONG, DWORD>> writes;  // magnitude, flags
  DIEFFECT last_write{};
  DWORD command = 0;
  // Constructors raise these counts and destructors lower them. Both counts at 0 mean that every
  // reference the controller took was released.
  int devices_alive = 0;
  int effects_alive = 0;

  // Records the call, then returns the failure set for that name, or DI_OK when none is set.
  HRESULT call(const std::string& name) {
    calls.push_back(name);
    const auto failure = failures.find(name);
    return failure == failures.end() ? DI_OK : failure->second;
  }
};

// A minimal IUnknown. It refuses every interface query, starts with one reference owned by its
// creator, and deletes itself when Release drops the count to 0.
template <class Interface>
class StandIn : public Interface {
 public:
  // The out pointer is set to null before E_NOINTERFACE is returned, so a caller never reads an
  // unset pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The destructor is protected, so only Release can delete the object. Because it is virtual,
  // that delete reaches the derived destructors that update Seen.
  virtual ~StandIn() = default;

 private:
  // The count is atomic, so AddRef and Release stay consistent if the controller calls them from
  // more than one thread.
  std::atomic<ULONG> references_{1};
};

// Records SetParameters, Stop and Unload. Every other effect method returns E_NOTIMPL, so an
// unexpected call by the controller fails visibly.
class StandInEffect final : public StandIn<IDirectInputEffect> {
 public:
  explicit StandInEffect(Seen& seen) : seen_(seen) { ++seen_.effects_alive; }
  ~StandInEffect() override {
    seen_.calls.push_back("effect Release");
    --seen_.effects_alive;
  }

  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
  // The write is recorded before call() decides the result, so a refused write still shows its
  // magnitude and flags. The type-specific parameters are read as a DICONSTANTFORCE.
  HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override {
    seen_.last_write = *effect;
    seen_.writes.emplace_back(static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude,
                              flags);
    return seen_.call("SetParameters");
  }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return seen_.call("Stop"); }
  HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Download() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unload() override { return seen_.call("Unload"); }
  HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }

 private:
  Seen& seen_;
};

// Each method the wheel uses copies out its arguments and then returns the result from Seen. The
// rest return E_NOTIMPL.
class StandInDevice final : public StandIn<IDirectInputDevice8W> {
 public:
  explicit StandInDevice(Seen& seen) : seen_(seen) { ++seen_.devices_alive; }
  ~StandInDevice() override {
    seen_.calls.push_back("device Release");
    --seen_.devices_alive;
  }

  // Only the first object of the format is kept, because the test checks a format with one axis.
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override {
    seen_.format = *format;
    seen_.axis = format->rgodf[0];
    seen_.axis_guid = *format->rgodf[0].pguid;
    return seen_.call("SetDataFormat");
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
    seen_.window = window;
    seen_.cooperation = flags;
    return seen_.call("SetCooperativeLevel");
  }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
    // dinput.h defines the DIPROP_ values as small integers cast to GUID references. They are
    // therefore told apart by their address, not by comparing GUIDs.
    seen_.autocenter_property = &property == &DIPROP_AUTOCENTER;
    // The header is read as a DIPROPDWORD. The test then checks that its sizes, 16 for the header
    // plus 4 for the data, give 20.
    seen_.autocenter = *reinterpret_cast<const DIPROPDWORD*>(header);
    return seen_.call("SetProperty");
  }
  HRESULT STDMETHODCALLTYPE Acquire() override { return seen_.call("Acquire"); }
  HRESULT STDMETHODCALLTYPE Unacquire() override { return seen_.call("Unacquire"); }
  // The arguments are recorded before the result is known, so a refused creation still shows what
  // was asked. Only a success without create_no_effect hands out a new effect, which carries the
  // one reference the caller owns. Otherwise the out pointer is set to null.
  HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID kind, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* made,
                                         LPUNKNOWN) override {
    seen_.effect_guid = kind;
    seen_.created = *effect;
    seen_.created_axis = effect->rgdwAxes[0];
    seen_.created_direction = effect->rglDirection[0];
    seen_.created_magnitude = static_cast<const DICONSTANTFORCE*>(effect->lpvTypeSpecificParams)->lMagnitude;
    const HRESULT result = seen_.call("CreateEffect");
    *made = SUCCEEDED(result) && !seen_.create_no_effect ? new StandInEffect(seen_) : nullptr;
    return result;
  }
  // The command is kept, so the test can check that stop_all sends DISFFC_STOPALL.
  HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) override {
    seen_.command = command;
    return seen_.call("SendForceFeedbackCommand");
  }

  // Never called by the wheel.
  HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD, LPVOID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID,
                                                     DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Poll() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID,
                                              DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }

 private:
  Seen& seen_;
};

// Turns a Result into its error text, or into nullopt on success, so every step can go into one
// map of the same type.
template <class T>
std::optional<std::string> error_of(const Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// The system's description with the code in parentheses, or the code alone.
bool names_code(const std::string& error, HRESULT code) {
  // For example, E_FAIL is formatted as "0x80004005". The error must be exactly that, or end in "
  // (0x80004005)" after the system's text.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return error == hex || error.ends_with(std::string(" (") + hex + ")");
}

class DirectInputControllerTest : public testing::Test {
 protected:
  // Each call wraps a new StandInDevice, whose one reference passes to the ComPointer. All devices
  // report into the same seen.
  std::shared_ptr<FfbController> controller() {
    return make_direct_input_controller(ComPointer<IDirectInputDevice8W>(new StandInDevice(seen)));
  }
  Seen seen;
};

// The steps run in the order a wheel is set up, and each is checked by what reached the device.
// For example, the 120 ms duration arrives as 120000 microseconds, the gain is 10000 and the
// starting magnitude is 0.
TEST_F(DirectInputControllerTest, CandidateStepsHandTheDeviceTheWheelsSettings) {
  const auto wheel = controller();
  const auto window = reinterpret_cast<std::uintptr_t>(HWND(0x1234));
  ASSERT_TRUE(wheel->set_data_format());
  ASSERT_TRUE(wheel->set_cooperative_level(window));
  ASSERT_TRUE(wheel->disable_autocenter());
  ASSERT_TRUE(wheel->acquire());
  auto effect = wheel->create_constant_force(std::chrono::milliseconds(120));
  ASSERT_TRUE(effect) << effect.error();

  EXPECT_EQ(seen.calls, (std::vector<std::string>{"SetDataFormat", "SetCooperativeLevel", "SetProperty",
                                                  "Acquire", "CreateEffect"}));
  EXPECT_EQ(seen.format.dwSize, 32u);
  EXPECT_EQ(seen.format.dwFlags, 1u);
  EXPECT_EQ(seen.format.dwDataSize, 4u);
  EXPECT_EQ(seen.format.dwNumObjs, 1u);
  EXPECT_TRUE(IsEqualGUID(seen.axis_guid, GUID_XAxis));
  EXPECT_EQ(seen.axis.dwType, 0x00FFFF03u);
  EXPECT_EQ(seen.window, HWND(0x1234));
  EXPECT_EQ(seen.cooperation, 9u);
  EXPECT_TRUE(seen.autocenter_property);
  EXPECT_EQ(seen.autocenter.diph.dwSize, 20u);
  EXPECT_EQ(seen.autocenter.diph.dwHeaderSize, 16u);
  EXPECT_EQ(seen.autocenter.diph.dwObj, 0u);
  EXPECT_EQ(seen.autocenter.diph.dwHow, static_cast<DWORD>(DIPH_DEVICE));
  EXPECT_EQ(seen.autocenter.dwData, static_cast<DWORD>(DIPROPAUTOCENTER_OFF));
  EXPECT_TRUE(IsEqualGUID(seen.effect_guid, GUID_ConstantForce));
  EXPECT_EQ(seen.created.dwSize, 80u);
  EXPECT_EQ(seen.created.dwFlags, 0x12u);
  EXPECT_EQ(seen.created.dwDuration, 120000u);
  EXPECT_EQ(seen.created.dwGain, 10000u);
  EXPECT_EQ(seen.created.dwTriggerButton, 0xFFFFFFFFu);
  EXPECT_EQ(seen.created.cAxes, 1u);
  EXPECT_EQ(seen.created_axis, 0u);
  EXPECT_EQ(seen.created_direction, 1);
  EXPECT_EQ(seen.created.cbTypeSpecificParams, 4u);
  EXPECT_EQ(seen.created_magnitude, 0);
}

TEST_F(DirectInputControllerTest, WritesRestartTheEffectWithTheClampedMagnitude) {
  const auto wheel = controller();
  auto effect = wheel->create_constant_force(std::chrono::milliseconds(120));
  ASSERT_TRUE(effect);
  // The magnitude is clamped to the range -10000 to 10000, so 25000 arrives as 10000 and -25000 as
  // -10000. Values inside the range, such as 4321, pass through unchanged.
  for (const std::int32_t magnitude : {0, 4321, -10000, 25000, -25000}) {
    ASSERT_TRUE(effect.value()->write(magnitude));
  }
  const std::vector<std::pair<LONG, DWORD>> expected = {
      {0, 0x20000100}, {4321, 0x20000100}, {-10000, 0x20000100}, {10000, 0x20000100}, {-10000, 0x20000100}};
  EXPECT_EQ(seen.writes, expected);
  EXPECT_EQ(seen.last_write.dwSize, 80u);
  EXPECT_EQ(seen.last_write.dwFlags, 0x12u);
  // A write sends a duration of 0, not the 120000 that the effect was created with, and keeps the
  // same flags as the creation.
  EXPECT_EQ(seen.last_write.dwDuration, 0u);
  EXPECT_EQ(seen.last_write.cbTypeSpecificParams, 4u);

  // From here on, the effect's next write is refused. The error must carry the system's code.
  seen.failures["SetParameters"] = DIERR_INPUTLOST;
  const auto lost = effect.value()->write(100);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(names_code(lost.error(), DIERR_INPUTLOST)) << lost.error();
}

// The force loop's order of letting go; the effect outlives the device's
// last reference as long as the loop holds it.
TEST_F(DirectInputControllerTest, LettingGoStopsUnloadsUnacquiresAndReleasesBoth) {
  auto wheel = controller();
  auto effect = wheel->create_constant_force(std::chrono::milliseconds(120));
  ASSERT_TRUE(effect);
  // Calls are cleared, so only the steps of letting go are compared.
  seen.calls.clear();
  EXPECT_TRUE(wheel->stop_all());
  EXPECT_EQ(seen.command, static_cast<DWORD>(DISFFC_STOPALL));
  (void)effect.value()->write(0);
  EXPECT_TRUE(effect.value()->stop());
  EXPECT_TRUE(effect.value()->unload());
  EXPECT_TRUE(wheel->unacquire());
  // The device is dropped first, while the effect is still held. The recorded order shows that the
  // device's last release comes first, and that the effect stays alive until its own reference
  // goes.
  wheel.reset();
  effect.value().reset();
  EXPECT_EQ(seen.calls,
            (std::vector<std::string>{"SendForceFeedbackCommand", "SetParameters", "Stop", "Unload",
                                      "Unacquire", "device Release", "effect Release"}));
  EXPECT_EQ(seen.devices_alive, 0);
  EXPECT_EQ(seen.effects_alive, 0);
}

TEST_F(DirectInputControllerTest, ARefusedStepGivesTheSystemTextAndCode) {
  struct Case {
    const char* call;
    HRESULT code;
  };
  const Case cases[] = {{"SetDataFormat", DIERR_ACQUIRED},
                        {"SetCooperativeLevel", E_ACCESSDENIED},
                        {"SetProperty", DIERR_UNSUPPORTED},
                        {"Acquire", DIERR_OTHERAPPHASPRIO},
                        {"CreateEffect", static_cast<HRESULT>(DIERR_DEVICEFULL)},
                        {"SendForceFeedbackCommand", static_cast<HRESULT>(DIERR_NOTEXCLUSIVEACQUIRED)},
                        {"Unacquire", E_FAIL}};
  // Each case uses a new controller, fails one call and runs only the step that makes that call.
  // at() throws if a case names a step that is not in the map.
  for (const Case& c : cases) {
    seen.calls.clear();
    seen.failures = {{c.call, c.code}};
    const auto wheel = controller();
    const std::map<std::string, std::function<std::optional<std::string>()>> steps = {
        {"SetDataFormat", [&] { return error_of(wheel->set_data_format()); }},
        {"SetCooperativeLevel", [&] { return error_of(wheel->set_cooperative_level(0)); }},
        {"SetProperty", [&] { return error_of(wheel->disable_autocenter()); }},
        {"Acquire", [&] { return error_of(wheel->acquire()); }},
        {"CreateEffect",
         [&] { return error_of(wheel->create_constant_force(std::chrono::milliseconds(120))); }},
        {"SendForceFeedbackCommand", [&] { return error_of(wheel->stop_all()); }},
        {"Unacquire", [&] { return error_of(wheel->unacquire()); }},
    };
    const auto error = steps.at(c.call)();
    ASSERT_TRUE(error) << c.call;
    EXPECT_TRUE(names_code(*error, c.code)) << c.call << ": " << *error;
    // No effect may be left alive, including after a refused CreateEffect.
    EXPECT_EQ(seen.effects_alive, 0) << c.call;
  }
}

// A CreateEffect that succeeds but gives no effect must be reported as a failure with E_POINTER.
// Without this check, the caller would get an effect that does not exist.
TEST_F(DirectInputControllerTest, ASuccessWithoutAnEffectIsAFailure) {
  seen.create_no_effect = true;
  const auto wheel = controller();
  const auto effect = wheel->create_constant_force(std::chrono::milliseconds(120));
  ASSERT_FALSE(effect);
  EXPECT_TRUE(names_code(effect.error(), E_POINTER)) << effect.error();
}

}  // namespace
}  // namespace tolvek
