#include "main/shell_main.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/stop_signals.hpp"

int main() {
  tolvek::HeadlessOptions options;
  options.on_built = [](tolvek::HeadlessApp& app) {
    // Without windows, a stop request from the system stands in for the tray's "quit".
    std::weak_ptr<tolvek::App> weak = app.shared_from_this();
    tolvek::on_stop_request([weak] {
      if (auto running = weak.lock()) running->request_exit(0);
    });
  };
  tolvek::HeadlessPlatform platform(std::move(options));
  return tolvek::main(platform, tolvek::shell_parts());
}
