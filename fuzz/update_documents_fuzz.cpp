// The updater's documents: the first byte chooses the document, the rest is
// its body. The update server's release document is offered only when it
// reads as a release with a version newer than the running one, and its
// version reads back from its own parts. The core's endpoint answer reads
// back from the object it stands for, its address is taken only as https,
// and its token never makes a header that ends early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "updater/release/endpoint.hpp"
#include "updater/release/release_document.hpp"
#include "updater/release/update_address.hpp"

namespace {

using tolvek::read_json;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string dotted(const tolvek::Version& version) {
  std::string out;
  for (const auto part : version.parts) out += (out.empty() ? "" : ".") + std::to_string(part);
  return out;
}

void release(std::string_view body) {
  static const tolvek::Version current = tolvek::parse_version("0.1.0").value();
  const auto offered = tolvek::newer_release(
      std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), current);
  const auto record = read_json<tolvek::Release>(body);
  const auto version = record ? tolvek::parse_version(record.value().version) : std::nullopt;
  require(offered.ok() == version.has_value());
  if (!version) {
    require(offered.error() == tolvek::kBadReleaseText);
    return;
  }
  require(!version->parts.empty() && version->parts.size() <= 4);
  const auto again = tolvek::parse_version(dotted(*version));
  require(again && again->parts == version->parts);
  require(offered.value().has_value() == (*version > current));
  if (offered.value()) require(*offered.value() == record.value());
}

void endpoint(std::string_view body) {
  const auto read = read_json<tolvek::Endpoint>(body);
  if (!read) return;
  const tolvek::Endpoint& value = read.value();
  nlohmann::json object = {{"url", value.url}, {"token", nullptr}};
  if (value.token) object["token"] = *value.token;
  const auto again = read_json<tolvek::Endpoint>(tolvek::write_json(object));
  require(again.ok() && again.value() == value);

  const auto secure = tolvek::secure_endpoint(value.url);
  if (secure) require(tolvek::url_scheme(secure.value()) == "https");
  if (value.token) {
    const auto header = tolvek::bearer_header(*value.token);
    if (header) require(header.value().find_first_of("\r\n") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    release(body);
  } else {
    endpoint(body);
  }
  return 0;
}
