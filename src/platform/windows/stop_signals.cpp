// Placeholder until the console control handler lands.
#include "platform/stop_signals.hpp"

namespace tolvek {

void on_stop_request(std::function<void()>) {}

}  // namespace tolvek
