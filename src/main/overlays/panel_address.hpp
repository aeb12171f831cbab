// The page address of a panel window, kept on the core's own origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// `base` followed by the core's `path`, or nothing when the joined address
// would leave base's origin: the core names the page, never the host, and an
// always-on-top window must not be pointed elsewhere ("@host/x", ".host/x",
// ":8080/x" all move the authority).
std::optional<std::string> panel_page_url(std::string_view base, std::string_view path);

}  // namespace tolvek
