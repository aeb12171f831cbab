#include "assets/embedded_assets.hpp"
#include "main/app/shell_main.hpp"
#include "platform/platform_factory.hpp"

int main() {
  auto platform = tolvek::make_platform(tolvek::embedded_pages());
  return tolvek::main(*platform, tolvek::shell_parts());
}
