#include <cstdlib>
#include <iostream>
#include <thread>

#include "main/shell_main.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "platform/linux/linux_child_processes.hpp"
#include "platform/linux/sysfs_force_feedback_devices.hpp"
#include "platform/stop_signals.hpp"

int main() {
  tolvek::HeadlessOptions options;
  options.on_built = [](tolvek::HeadlessApp& app) {
    // Without windows, a stop request from the system stands in for the tray's "quit".
    std::weak_ptr<tolvek::App> weak = app.shared_from_this();
    tolvek::on_stop_request([weak] {
      if (auto running = weak.lock()) running->request_exit(0);
    });
    app.provide<tolvek::ChildProcesses>(std::make_shared<tolvek::LinuxChildProcesses>());
    app.provide<tolvek::ForceFeedbackDevices>(std::make_shared<tolvek::SysfsForceFeedbackDevices>());
    // Nothing is on a screen: the desktop's journal on the error stream shows what would be.
    auto desktop = tolvek::provide_headless_desktop(
        app, [](const std::string& line) { std::cerr << "[headless] " << line << std::endl; });
    // Test hook: the user's clicks and keys as lines on the standard input.
    const char* commands = std::getenv("TOLVEK_HEADLESS_COMMANDS");
    if (commands != nullptr && std::string(commands) == "1") {
      auto self = std::static_pointer_cast<tolvek::HeadlessApp>(app.shared_from_this());
      std::thread([weak_app = std::weak_ptr<tolvek::HeadlessApp>(self), desktop] {
        tolvek::play_commands(weak_app, desktop, std::cin);
      }).detach();
    }
  };
  tolvek::HeadlessPlatform platform(std::move(options));
  return tolvek::main(platform, tolvek::shell_parts());
}
