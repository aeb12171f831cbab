// The platform of the back-ends chosen at build time. The chosen desktop
// back-end defines `make_platform`; the chosen system back-end defines
// `provide_system_services`, which the desktop back-end calls for every
// application it builds.
#pragma once

#include <memory>

#include "platform/application.hpp"
#include "platform/embedded_pages.hpp"

namespace tolvek {

// The platform the process runs on, with every service its back-ends offer;
// its windows show `pages` under their names.
std::unique_ptr<AppPlatform> make_platform(EmbeddedPages pages);

// Offers the system's services (child processes, force-feedback devices) to
// the application.
void provide_system_services(App& app);

}  // namespace tolvek
