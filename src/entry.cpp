#include "main/app/shell_main.hpp"
#include "main/app/start_page.hpp"
#include "platform/platform_factory.hpp"
#include "platform/web_windows.hpp"

int main() {
  // The start page is built into the program, as the framework builds in its assets.
  auto platform =
      tolvek::make_platform({{tolvek::kEmbeddedStartPage, std::string(tolvek::start_page_html())}});
  return tolvek::main(*platform, tolvek::shell_parts());
}
