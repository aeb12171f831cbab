#include "main/inputs/wheel_buttons.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/log.hpp"
#include "base/text_cut.hpp"
#include "platform/force_feedback_devices.hpp"

namespace tolvek {

namespace {

struct JoystickCloser {
  void operator()(SDL_Joystick* joystick) const { SDL_JoystickClose(joystick); }
};
using JoystickHandle = std::unique_ptr<SDL_Joystick, JoystickCloser>;

std::string sdl_error() { return SDL_GetError(); }

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// The subsystems this thread started, quit again in reverse when it ends.
// Subsystems are counted by SDL2, so quitting them leaves anyone else's use
// of SDL2 in the process intact.
class SdlSession {
 public:
  SdlSession() = default;
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
  ~SdlSession() { quit_subsystems(); }

  // A start that failed part-way also shuts SDL2 itself down again.
  void abandon() {
    quit_subsystems();
    SDL_Quit();
  }

  // Follows SDL2's start order: the library, then joysticks, then events.
  bool start() {
    if (SDL_Init(0) != 0) {
      return false;
    }
    for (const Uint32 subsystem : {SDL_INIT_JOYSTICK, SDL_INIT_EVENTS}) {
      if (SDL_InitSubSystem(subsystem) != 0) {
        return false;
      }
      started_.push_back(subsystem);
    }
    return true;
  }

 private:
  void quit_subsystems() {
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
      SDL_QuitSubSystem(*it);
    }
    started_.clear();
  }

  std::vector<Uint32> started_;
};

struct AddedDevice {
  std::string name;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

AddedDevice describe(int index) {
  AddedDevice device;
  if (index >= 0) {
    device.name = text_or_empty(SDL_JoystickNameForIndex(index));
  }
  device.vendor = SDL_JoystickGetDeviceVendor(index);
  device.product = SDL_JoystickGetDeviceProduct(index);
  return device;
}

class Forwarder {
 public:
  Forwarder(ForceFeedbackDevices& devices, CoreLink& core) : devices_(devices), core_(core) {}

  // Whether any controller is open, so that its presses may come.
  bool watching() const { return !open_.empty(); }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_JOYDEVICEADDED:
        added(event.jdevice.which);
        break;
      case SDL_JOYDEVICEREMOVED:
        open_.erase(event.jdevice.which);
        break;
      case SDL_JOYBUTTONDOWN:
        pressed(event.jbutton.which, event.jbutton.button);
        break;
      default:
        break;
    }
  }

 private:
  void added(int index) {
    const AddedDevice device = describe(index);
    const auto list = attached_force_feedback();
    if (!list) {
      log_line("controller skipped (force feedback unknown, " + list.error() + "): " + device.name);
      return;
    }
    const auto& ids = list.value();
    if (std::find(ids.begin(), ids.end(), pack_usb_ids(device.vendor, device.product)) != ids.end()) {
      log_line("controller skipped (force feedback): " + device.name);
      return;
    }
    JoystickHandle joystick(SDL_JoystickOpen(index));
    if (!joystick) {
      log_line("controller " + std::to_string(index) + " could not open: SDL error: " + sdl_error());
      return;
    }
    log_line("controller: " + text_or_empty(SDL_JoystickName(joystick.get())));
    // Replacing an entry closes the handle stored before under the same id.
    open_[static_cast<Uint32>(SDL_JoystickInstanceID(joystick.get()))] = std::move(joystick);
  }

  // A list that cannot be had skips the controller; it never ends the thread.
  Result<std::vector<ForceFeedbackId>> attached_force_feedback() {
    try {
      return devices_.attached();
    } catch (const std::exception& failure) {
      return Failure{failure.what()};
    }
  }

  void pressed(SDL_JoystickID id, Uint8 button) {
    const auto it = open_.find(static_cast<Uint32>(id));
    if (it == open_.end()) {
      return;
    }
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(it->second.get()), guid, sizeof guid);
    post_wheel_button(core_, guid, text_or_empty(SDL_JoystickName(it->second.get())), button);
  }

  ForceFeedbackDevices& devices_;
  CoreLink& core_;
  std::map<Uint32, JoystickHandle> open_;
};

}  // namespace

void post_wheel_button(CoreLink& core, std::string_view device, std::string_view name, std::uint8_t button) {
  const nlohmann::json press = {{"press",
                                 {{"device", std::string(device)},
                                  {"name", std::string(cut_to_chars(name, kControllerNameChars))},
                                  {"button", button}}}};
  const auto answer = core.post_controls(press);
  if (!answer.ok()) {
    log_line("wheel button: " + answer.error());
  }
}

void wheel_buttons_thread(ForceFeedbackDevices& devices, CoreLink& core, std::stop_token stop,
                          WheelButtonPauses pauses) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SdlSession sdl;
  if (!sdl.start()) {
    log_line("wheel buttons unavailable: " + sdl_error());
    sdl.abandon();
    return;
  }
  // Declared after the session so the joysticks close before SDL2 quits.
  Forwarder forwarder(devices, core);
  // Nothing notifies it: a wait on it is a pause that a stop request ends.
  std::mutex pause_mutex;
  std::condition_variable_any pause;
  SDL_Event event;
  while (!stop.stop_requested()) {
    // A look takes in what changed since the last one: every press from a
    // back-end with an input queue of its own, only the presses still held
    // from one that compares state snapshots. The event queue keeps them all
    // until they are read.
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      forwarder.handle(event);
    }
    std::unique_lock lock(pause_mutex);
    pause.wait_for(lock, stop, forwarder.watching() ? pauses.watching : pauses.idle, [] { return false; });
  }
}

}  // namespace tolvek
