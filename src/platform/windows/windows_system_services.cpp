#include "platform/platform_factory.hpp"

namespace tolvek {

void provide_system_services(App& app) {
  // Each service the Windows system offers is provided here as it is built.
  (void)app;
}

}  // namespace tolvek
