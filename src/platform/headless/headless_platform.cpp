#include "platform/headless/headless_platform.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "base/console_line.hpp"
#include "base/log.hpp"
#include "platform/headless/fake_wheel.hpp"
#include "platform/headless/fake_wheel_report.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/headless/headless_hidden_windows.hpp"
#include "platform/platform_factory.hpp"

namespace tolvek {

namespace {

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A system whose input system needs a real hidden window provides it;
// elsewhere a window that is nothing will do. TOLVEK_FAKE_WHEEL=1 puts a fake
// wheel in place of the attached ones, summarised in the log once a second,
// so a run without a wheel shows the force loop at work.
void provide_wheel_stand_ins(App& app) {
  if (app.service<HiddenWindows>() == nullptr)
    app.provide<HiddenWindows>(std::make_shared<HeadlessHiddenWindows>());
  const char* fake = std::getenv("TOLVEK_FAKE_WHEEL");
  if (fake == nullptr || std::string(fake) != "1") return;
  auto wheel = std::make_shared<FakeWheel>(steady_ms);
  wheel->attach("Tolvek Fake Wheel", ControllerKind::kDriving);
  report_fake_wheel_every_second(wheel, [](std::string_view line) { log_line(line); });
  app.provide<FfbInputSystem>(wheel);
}

std::unique_ptr<AppPlatform> make_headless_platform() {
  HeadlessOptions options;
  options.on_built = [](HeadlessApp& app) {
    provide_system_services(app);
    provide_wheel_stand_ins(app);
    // Nothing is on a screen: the desktop's journal on the error stream shows what would be.
    auto desktop = provide_headless_desktop(
        app, [](const std::string& line) { print_line(stderr, "[headless] " + line); });
    // Test hook: the user's clicks and keys as lines on the standard input.
    const char* commands = std::getenv("TOLVEK_HEADLESS_COMMANDS");
    if (commands != nullptr && std::string(commands) == "1") {
      auto self = std::static_pointer_cast<HeadlessApp>(app.shared_from_this());
      std::thread([weak_app = std::weak_ptr<HeadlessApp>(self), desktop] {
        play_commands(weak_app, desktop, std::cin);
      }).detach();
    }
  };
  return std::make_unique<HeadlessPlatform>(std::move(options));
}

}  // namespace tolvek
