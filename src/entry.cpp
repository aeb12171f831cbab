#include "assets/embedded_assets.hpp"
#include "main/app/shell_main.hpp"
#include "platform/platform_factory.hpp"

int main() {
  // The platform is made inside: after the log's first line.
  return tolvek::main([] { return tolvek::make_platform(tolvek::embedded_pages()); }, tolvek::shell_parts());
}
