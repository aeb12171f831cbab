#include "assets/embedded_assets.hpp"
#include "main/app/shell_main.hpp"
#include "platform/platform_factory.hpp"
#include "platform/process_end.hpp"

int main() {
  // The platform is made inside: after the log's first line.
  const int code =
      tolvek::main([] { return tolvek::make_platform(tolvek::embedded_pages()); }, tolvek::shell_parts());
  // The exit handling has run and the log holds every line. Threads that
  // never end (the force loop's, the relays, the libraries') may still be at
  // work: returning would run the static destructors and the libraries'
  // clean-up under them.
  tolvek::end_process_now(code);
}
