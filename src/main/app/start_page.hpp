// The page embedded in the shell, shown until the core answers, and the main
// window's small operations.
#pragma once

#include <string>

#include "main/app/shell_context.hpp"

namespace tolvek {

// The script that puts the text into the start page's "message" paragraph.
std::string start_error_script(const std::string& text);

// Shows the text on the start page; nothing when there is no main window.
void show_start_error(ShellContext& context, const std::string& text);

// Shows, unminimises and focuses the main window; failures are ignored.
void show_main_window(ShellContext& context);

}  // namespace tolvek
