#include "main/app/shell_main.hpp"
#include "platform/platform_factory.hpp"

int main() {
  auto platform = tolvek::make_platform();
  return tolvek::main(*platform, tolvek::shell_parts());
}
