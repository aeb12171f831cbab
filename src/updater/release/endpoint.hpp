// Where the core says this shell's updates are: the core's answer to
// GET /api/update/shell.
#pragma once

#include <optional>
#include <string>

#include "base/json_reader.hpp"

namespace tolvek {

struct Endpoint {
  // The update server's release document for this shell.
  std::string url;
  // Sent as a bearer token when present; null reads as none.
  std::optional<std::string> token;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

namespace endpoint_detail {

// A text that may also be null.
struct NullableText {
  std::optional<std::string> value;
};

}  // namespace endpoint_detail

template <>
struct JsonReader<endpoint_detail::NullableText> {
  static void read(JsonCursor& cursor, endpoint_detail::NullableText& out) {
    if (cursor.peek() == JsonKind::null) {
      cursor.read_null();
      out.value.reset();
      return;
    }
    read_json_value(cursor, out.value.emplace());
  }
};

// Either form: an object whose `token` may be absent or null, or the array
// [url, token] holding both values.
template <>
struct JsonReader<Endpoint> {
  static void read(JsonCursor& cursor, Endpoint& out);
};

}  // namespace tolvek
