// Kept apart from make_headless_platform: a desktop back-end that falls back
// to the headless one links this library and defines make_platform itself.
#include "platform/headless/headless_platform.hpp"
#include "platform/platform_factory.hpp"

namespace tolvek {

std::unique_ptr<AppPlatform> make_platform(EmbeddedPages /*pages*/) { return make_headless_platform(); }

}  // namespace tolvek
