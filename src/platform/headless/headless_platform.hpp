// The platform without a screen, as the shell runs on it: the system's
// services, the headless desktop echoing its journal on the error stream,
// and the standard-input commands standing in for the user.
// Another desktop back-end falls back to it where it cannot start.
#pragma once

#include <memory>

#include "platform/application.hpp"

namespace tolvek {

std::unique_ptr<AppPlatform> make_headless_platform();

// The force loop's stand-ins where the system has none of its own: the hidden
// window, and the fake wheel when TOLVEK_FAKE_WHEEL=1 asks for it.
void provide_wheel_stand_ins(App& app);

}  // namespace tolvek
