#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/headless/headless_app.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/platform_factory.hpp"
#include "platform/stop_signals.hpp"

namespace tolvek {

std::unique_ptr<AppPlatform> make_platform() {
  HeadlessOptions options;
  options.on_built = [](HeadlessApp& app) {
    // The shell answers a stop request from the system on the event loop.
    std::weak_ptr<HeadlessApp> weak = std::static_pointer_cast<HeadlessApp>(app.shared_from_this());
    on_stop_request([weak] {
      if (auto running = weak.lock()) running->dispatch(RunEvent{RunEvent::Kind::stop_requested});
    });
    provide_system_services(app);
    // Nothing is on a screen: the desktop's journal on the error stream shows what would be.
    auto desktop = provide_headless_desktop(
        app, [](const std::string& line) { std::cerr << "[headless] " << line << std::endl; });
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
