#include "main/app/start_page.hpp"

#include "base/json_writer.hpp"

namespace tolvek {

std::string_view start_page_html() {
  return R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tolvek</title>
<style>
html, body { margin: 0; height: 100%; background: #18181b; color: #f4f4f5; font: 15px/1.5 system-ui, sans-serif; }
body { display: flex; align-items: center; justify-content: center; }
p { color: #a1a1aa; }
</style>
</head>
<body>
<!-- Shown for the second or two the core takes to start; the shell then opens the core's own page here. -->
<div>
<h1>Tolvek</h1>
<p id="message">Starting…</p>
</div>
</body>
</html>
)";
}

std::string start_error_script(const std::string& text) {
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
