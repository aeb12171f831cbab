// Names the calling thread for debuggers and system tools.
#pragma once

#include <string_view>

namespace tolvek {

// Best effort. A back-end whose names are shorter cuts the name to fit
// rather than leave the thread unnamed.
void name_current_thread(std::string_view name) noexcept;

}  // namespace tolvek
