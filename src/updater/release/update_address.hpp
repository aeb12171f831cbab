// The update server's address and the request header that carries the
// core's token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "updater/updater_config.hpp"

namespace tolvek {

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kInsecureInstallerText =
    "The release's installer address must use a secure protocol like `https`.";
inline constexpr std::string_view kBadHeaderValueText = "failed to parse header value";

// The text parsed as an absolute URL, in its normal form; the error says why
// it is not one, naming it as `what` ("update address", "installer address").
Result<std::string> parse_absolute_url(std::string_view text, std::string_view what = "update address");

// The scheme of an absolute URL in normal form.
std::string_view url_scheme(std::string_view url);

// An address the updater may ask: an absolute URL whose scheme is exactly https.
Result<std::string> secure_endpoint(std::string_view text);

// The installer's address from a release: an absolute https URL, refused
// with texts of its own.
Result<std::string> secure_installer_address(std::string_view text);

// The address as it may be shown in the log and told to the core: without a
// user name or password.
std::string address_for_text(std::string_view url);

// Fills in {{current_version}}, {{target}} and {{arch}}.
std::string with_placeholders(std::string url, const UpdaterBuildConfig& config);

// "Authorization: Bearer {}" for the token; a token that cannot be sent as a
// header value (control characters, line breaks) is refused.
Result<std::string> bearer_header(std::string_view token);

}  // namespace tolvek
