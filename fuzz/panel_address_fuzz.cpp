// The core's panel paths: whatever the path, an address that is given keeps
// the core's host and port and carries no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/overlays/panel_address.hpp"

namespace {

constexpr std::string_view kBase = "http://127.0.0.1:47811";

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto url = tolvek::panel_page_url(kBase, path);
  if (!url) return 0;
  require(*url == std::string(kBase) + std::string(path));
  // Browsers end the authority at any of these (a backslash counts as a slash
  // in web addresses); whatever follows the base must start with one.
  const std::string_view rest = std::string_view(*url).substr(kBase.size());
  require(rest.empty() || rest.find_first_of("/\\?#") == 0);
  for (const char c : rest) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7F);
  }
  return 0;
}
