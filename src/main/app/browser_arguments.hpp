// What the browser engine of every shell window starts with.
#pragma once

namespace tolvek {

inline constexpr const char* kBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

}  // namespace tolvek
