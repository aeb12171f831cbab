/*
 * Writes an error onto the start page by a script run in the window "main", and brings that window
 * forward.
 */
#include "main/app/start_page.hpp"

#include "base/json_writer.hpp"

namespace tolvek {

std::string start_error_script(const std::string& text) {
  // JSON-encoding turns the text into a quoted script string, escaping its quotes and backslashes.
  return "document.getElementById('message').textContent = " + write_json(nlohmann::json(text));
}

void show_start_error(ShellContext& context, const std::string& text) {
  if (auto main = context.windows.find("main")) (void)main->eval(start_error_script(text));
}

void show_main_window(ShellContext& context) {
  auto main = context.windows.find("main");
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

}  // namespace tolvek
