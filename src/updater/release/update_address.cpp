/*
 * Checks and normalizes addresses with libcurl's URL parser, fills build values into a configured
 * address, strips credentials for display, and builds the bearer header. Both secure checks parse
 * first and only then compare the scheme. A malformed address therefore reports libcurl's reason,
 * and a well-formed address that is not https reports this file's own text.
 */
#include "updater/release/update_address.hpp"

#include <curl/curl.h>

#include <memory>

namespace tolvek {
namespace {

// These let unique_ptr release libcurl's handle and the strings it returns with libcurl's own
// calls.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a value that itself contains the
  // placeholder is not replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

Result<std::string> parse_absolute_url(std::string_view text, std::string_view what) {
  const std::string invalid = "invalid " + std::string(what) + ": ";
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return Failure{invalid + "out of memory"};
  // The copy gives curl_url_set the NUL-terminated string it needs, which a string_view does not
  // promise.
  const std::string copy(text);
  // Any scheme parses here, so the scheme rule below can name the fault.
  const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (set != CURLUE_OK) return Failure{invalid + curl_url_strerror(set)};
  char* normal = nullptr;
  const CURLUcode get = curl_url_get(url.get(), CURLUPART_URL, &normal, 0);
  std::unique_ptr<char, TextDeleter> owned(normal);
  if (get != CURLUE_OK) return Failure{invalid + curl_url_strerror(get)};
  return std::string(normal);
}

std::string_view url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  // This is everything before the first colon; an address without a colon has an empty scheme,
  // which never equals https.
  return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

Result<std::string> secure_endpoint(std::string_view text) {
  auto url = parse_absolute_url(text);
  if (!url) return url;
  if (url_scheme(url.value()) != "https") return Failure{std::string(kInsecureEndpointText)};
  return url;
}

Result<std::string> secure_installer_address(std::string_view text) {
  auto url = parse_absolute_url(text, "installer address");
  if (!url) return url;
  if (url_scheme(url.value()) != "https") return Failure{std::string(kInsecureInstallerText)};
  return url;
}

std::string address_for_text(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  const std::string copy(text);
  // An address that cannot be taken apart is not shown at all: its
  // credentials could not be found and left out.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK) {
    return "(an unreadable address)";
  }
  char* shown = nullptr;
  const CURLUcode get = curl_url_get(url.get(), CURLUPART_URL, &shown, 0);
  std::unique_ptr<char, TextDeleter> owned(shown);
  if (get != CURLUE_OK) return "(an unreadable address)";
  return std::string(shown);
}

std::string with_placeholders(std::string url, const UpdaterBuildConfig& config) {
  // No escaping is done; each value goes in exactly as configured, at every occurrence.
  replace_all(url, "{{current_version}}", config.current_version);
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  return url;
}

Result<std::string> bearer_header(std::string_view token) {
  std::string value = "Bearer ";
  value += token;
  // What HTTP allows in a field value: visible characters, spaces and tabs,
  // and bytes of non-ASCII text.
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed through, so a token that ends in a line break fails
    // here.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return Failure{std::string(kBadHeaderValueText)};
  }
  return "Authorization: " + value;
}

}  // namespace tolvek
