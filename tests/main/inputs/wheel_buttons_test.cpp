#include "main/inputs/wheel_buttons.hpp"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "platform/headless/scripted_force_feedback_devices.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"

// SDL2 keeps a small error buffer per thread that it frees only for threads
// it created itself; every forwarder thread of these tests leaves one behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2"; }

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kPatience = 10s;

// The core's side of /api/controls: every body it was sent.
class ControlsCore {
 public:
  ControlsCore()
      : server_([this](httplib::Server& s) {
          s.Post("/api/controls", [this](const httplib::Request& request, httplib::Response& response) {
            {
              std::lock_guard lock(mutex_);
              bodies_.push_back(nlohmann::json::parse(request.body));
            }
            changed_.notify_all();
            response.set_content("{}", "application/json");
          });
        }) {}

  std::string base_url() const { return server_.base_url(); }

  std::vector<nlohmann::json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return bodies_.size() >= count; });
    return bodies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> bodies_;
  test::TestHttpServer server_;
};

// A controller SDL2 believes is plugged in; the test holds it open to press
// its buttons.
class VirtualController {
 public:
  VirtualController(const std::string& name, Uint16 vendor, Uint16 product) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.nbuttons = 16;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name.c_str();
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index_, 0) << SDL_GetError();
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index_), guid, sizeof guid);
    guid_ = guid;
    joystick_ = SDL_JoystickOpen(index_);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
  }
  ~VirtualController() { unplug(); }
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  // Waits until SDL2 has taken the new state in, so that a quick press and
  // release still make two events.
  void set(int button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while ((SDL_JoystickGetButton(joystick_, button) == 1) != down &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  void press(int button) {
    set(button, true);
    set(button, false);
  }
  void unplug() {
    if (joystick_ != nullptr) {
      const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
      SDL_JoystickClose(joystick_);
      joystick_ = nullptr;
      // Device indexes shift as controllers go; the instance id does not.
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) {
          SDL_JoystickDetachVirtual(i);
          break;
        }
      }
    }
  }
  const std::string& guid() const { return guid_; }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  std::string guid_;
};

class WheelButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    reset_log();
    // The test's own use of SDL2 starts first, so that the forwarder's start
    // never races with it.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }

  void TearDown() override {
    stop_forwarder();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // The shell's own pauses unless told otherwise: controllers plugged in
  // while none is open are found by the looks of the idle pause.
  void start_forwarder(std::string base_url, WheelButtonPauses pauses = {}) {
    stop_forwarder();
    core_ = std::make_unique<HttpCoreLink>(std::move(base_url));
    ended_ = std::make_shared<std::promise<void>>();
    thread_ = std::jthread([this, pauses, ended = ended_](std::stop_token stop) {
      wheel_buttons_thread(devices_, *core_, stop, pauses);
      ended->set_value();
    });
  }

  // Whether the thread ended within the patience after a stop request.
  bool stop_forwarder() {
    if (!thread_.joinable()) return true;
    thread_.request_stop();
    const bool ended = ended_->get_future().wait_for(kPatience) == std::future_status::ready;
    thread_.join();
    return ended;
  }

  std::string log() const { return test::read_file(appdata_.log_file()); }

  // Waits until the log holds `text` `times` times.
  void wait_for_log(const std::string& text, std::size_t times = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (count(log(), text) < times && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_GE(count(log(), text), times) << "log was:\n" << log();
  }

  static std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t found = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
      ++found;
    }
    return found;
  }

  test::TempAppData appdata_;
  ScriptedForceFeedbackDevices devices_;
  std::unique_ptr<HttpCoreLink> core_;
  std::shared_ptr<std::promise<void>> ended_;
  std::jthread thread_;
};

TEST_F(WheelButtons, APressPostsOnceAndAReleasePostsNothing) {
  ControlsCore core;
  start_forwarder(core.base_url());
  VirtualController box("Button Box", 0x16c0, 0x05e1);
  wait_for_log("controller: Button Box");

  box.set(3, true);
  ASSERT_EQ(core.wait_for(1).size(), 1u);
  box.set(3, false);
  // A later press proves the release before it went by without a post.
  box.set(5, true);
  const auto bodies = core.wait_for(2);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0],
            (nlohmann::json{{"press", {{"device", box.guid()}, {"name", "Button Box"}, {"button", 3}}}}));
  EXPECT_EQ(bodies[1]["press"]["button"], 5);
  EXPECT_EQ(box.guid().size(), 32u);
}

TEST_F(WheelButtons, ControllersAttachedBeforeTheStartAreForwardedToo) {
  ControlsCore core;
  VirtualController box("Early Box", 0x16c0, 0x05e1);
  start_forwarder(core.base_url());
  wait_for_log("controller: Early Box");
  box.press(2);
  const auto bodies = core.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["press"]["button"], 2);
}

TEST_F(WheelButtons, ForceFeedbackControllersAreNeverOpened) {
  ControlsCore core;
  devices_.set(std::vector<ForceFeedbackId>{pack_usb_ids(0x046d, 0xc24f)});
  start_forwarder(core.base_url());
  VirtualController wheel("Racing Wheel", 0x046d, 0xc24f);
  wait_for_log("controller skipped (force feedback): Racing Wheel");
  wheel.press(1);

  // Same vendor, other product: a different device, opened.
  VirtualController box("Pedals", 0x046d, 0xc262);
  wait_for_log("controller: Pedals");
  box.press(2);
  const auto bodies = core.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["press"]["name"], "Pedals");
  EXPECT_EQ(bodies[0]["press"]["device"], box.guid());
}

TEST_F(WheelButtons, AFailingDeviceListSkipsEveryController) {
  ControlsCore core;
  devices_.set(Failure{"input layer unavailable (0x80004005)"});
  start_forwarder(core.base_url());
  VirtualController box("Button Box", 0x16c0, 0x05e1);
  wait_for_log(
      "controller skipped (force feedback unknown, input layer unavailable (0x80004005)): Button Box");
  EXPECT_THAT(log(), ::testing::Not(HasSubstr("controller: ")));
}

TEST_F(WheelButtons, LongNamesAreCutByCharactersInThePostOnly) {
  ControlsCore core;
  start_forwarder(core.base_url());
  std::string name;
  for (int i = 0; i < 130; ++i) {
    name += "\xC3\xA9";  // two bytes each
  }
  VirtualController box(name, 0x16c0, 0x05e1);
  wait_for_log("controller: " + name + "\n");
  box.press(0);
  const auto bodies = core.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["press"]["name"].get<std::string>(), name.substr(0, 240));
}

TEST_F(WheelButtons, WithTheCoreDownEveryPressLogsOnce) {
  std::string gone;
  {
    ControlsCore closed;
    gone = closed.base_url();
  }
  start_forwarder(gone);
  VirtualController box("Button Box", 0x16c0, 0x05e1);
  wait_for_log("controller: Button Box");
  box.press(3);
  box.press(4);
  wait_for_log("wheel button: " + gone + "/api/controls", 2);
  // A third press after both failures adds exactly one line more.
  box.press(5);
  wait_for_log("wheel button: ", 3);
  EXPECT_EQ(count(log(), "wheel button: "), 3u);
}

// With only a skipped wheel attached nothing is open, and the thread looks
// with its idle pause; controllers plugged in then are opened and their
// presses forwarded, before and after the open one leaves again.
TEST_F(WheelButtons, ControllersPluggedInWhileNoneIsOpenAreForwarded) {
  ControlsCore core;
  devices_.set(std::vector<ForceFeedbackId>{pack_usb_ids(0x046d, 0xc24f)});
  VirtualController wheel("Racing Wheel", 0x046d, 0xc24f);
  start_forwarder(core.base_url());
  wait_for_log("controller skipped (force feedback): Racing Wheel");
  {
    VirtualController box("Button Box", 0x16c0, 0x05e1);
    wait_for_log("controller: Button Box");
    box.press(4);
    ASSERT_EQ(core.wait_for(1).size(), 1u);
  }
  VirtualController pedals("Pedals", 0x046d, 0xc262);
  wait_for_log("controller: Pedals");
  pedals.press(6);
  const auto bodies = core.wait_for(2);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["press"]["device"], pedals.guid());
  EXPECT_EQ(bodies[1]["press"]["button"], 6);
}

// The shell never stops the thread, but a pause must not outlast a stop
// request: with nothing open the thread is in its idle pause, here a minute.
TEST_F(WheelButtons, AStopRequestEndsTheIdlePause) {
  ControlsCore core;
  devices_.set(std::vector<ForceFeedbackId>{pack_usb_ids(0x046d, 0xc24f)});
  VirtualController wheel("Racing Wheel", 0x046d, 0xc24f);
  start_forwarder(core.base_url(), {10ms, 1min});
  wait_for_log("controller skipped (force feedback): Racing Wheel");
  EXPECT_TRUE(stop_forwarder());
}

TEST_F(WheelButtons, AReplugIsAnnouncedAndForwardedAgain) {
  ControlsCore core;
  start_forwarder(core.base_url());
  {
    VirtualController box("Button Box", 0x16c0, 0x05e1);
    wait_for_log("controller: Button Box");
    box.unplug();
  }
  VirtualController again("Button Box", 0x16c0, 0x05e1);
  wait_for_log("controller: Button Box", 2);
  again.press(7);
  const auto bodies = core.wait_for(1);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["press"]["button"], 7);
}

}  // namespace
}  // namespace tolvek
