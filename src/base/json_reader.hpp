// Typed, strict reading of JSON documents. A record type is made readable by
// describing its members once:
//
//   template <> struct JsonRecord<Asks> {
//     static constexpr std::string_view name = "Asks";
//     static constexpr auto fields = std::tuple{json_field("asks", &Asks::asks)};
//   };
//
// A record is read from an object (any member order, unknown members
// skipped, a member given twice or a required one missing is an error) or
// from an array of its member values in declared order. Values must have
// their exact type: integers in range, no null anywhere.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_cursor.hpp"
#include "base/result.hpp"

namespace tolvek {

template <class R, class M>
struct JsonField {
  std::string_view name;
  M R::*member;
  bool required;
};

// A member that must be present.
template <class R, class M>
constexpr JsonField<R, M> json_field(std::string_view name, M R::*member) {
  return {name, member, true};
}

// A member that may be absent; it then keeps the value the record starts with.
template <class R, class M>
constexpr JsonField<R, M> json_optional_field(std::string_view name, M R::*member) {
  return {name, member, false};
}

// Specialised for each record type: `name` and `fields`.
template <class T>
struct JsonRecord;

template <class T>
concept JsonRecordType = requires {
  JsonRecord<T>::name;
  JsonRecord<T>::fields;
};

namespace json_detail {

// Text from the document as an error message quotes it: quotes and
// backslashes escaped, control characters written as escapes, so that a
// message stays one line and shows every byte.
inline std::string quote_input(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted;
}

// How a value of the wrong kind is described in an error.
inline std::string describe_unexpected(JsonCursor& cursor) {
  switch (cursor.peek()) {
    case JsonKind::object:
      return "map";
    case JsonKind::array:
      return "sequence";
    case JsonKind::null:
      return "null";
    case JsonKind::boolean:
      return cursor.read_bool() ? "boolean `true`" : "boolean `false`";
    case JsonKind::string:
      return "string \"" + quote_input(cursor.read_string()) + "\"";
    case JsonKind::number: {
      const auto number = cursor.read_number();
      switch (number.kind) {
        case JsonNumber::Kind::unsigned_integer:
          return "integer `" + std::to_string(number.unsigned_value) + "`";
        case JsonNumber::Kind::negative_integer:
          return "integer `" + std::to_string(number.signed_value) + "`";
        case JsonNumber::Kind::real:
          return "floating point `" + nlohmann::json(number.real_value).dump() + "`";
      }
    }
  }
  return "value";
}

[[noreturn]] inline void invalid_type(JsonCursor& cursor, std::string_view expected) {
  const std::string unexpected = describe_unexpected(cursor);
  cursor.fail("invalid type: " + unexpected + ", expected " + std::string(expected));
}

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

template <class Tuple, class F>
void for_each_field(const Tuple& fields, F&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (visit(std::integral_constant<std::size_t, I>{}, std::get<I>(fields)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace json_detail

// Reads one value of type T at the cursor.
template <class T>
struct JsonReader;

template <class T>
void read_json_value(JsonCursor& cursor, T& out) {
  JsonReader<T>::read(cursor, out);
}

template <>
struct JsonReader<bool> {
  static void read(JsonCursor& cursor, bool& out) {
    if (cursor.peek() != JsonKind::boolean) json_detail::invalid_type(cursor, "a boolean");
    out = cursor.read_bool();
  }
};

template <>
struct JsonReader<std::string> {
  static void read(JsonCursor& cursor, std::string& out) {
    if (cursor.peek() != JsonKind::string) json_detail::invalid_type(cursor, "a string");
    out = cursor.read_string();
  }
};

template <>
struct JsonReader<double> {
  static void read(JsonCursor& cursor, double& out) {
    if (cursor.peek() != JsonKind::number) json_detail::invalid_type(cursor, "f64");
    out = cursor.read_number().real_value;
  }
};

template <std::integral I>
requires(!std::same_as<I, bool>) struct JsonReader<I> {
  static void read(JsonCursor& cursor, I& out) {
    constexpr auto expected = json_detail::integer_name<I>();
    if (cursor.peek() != JsonKind::number) json_detail::invalid_type(cursor, expected);
    const auto number = cursor.read_number();
    using Limits = std::numeric_limits<I>;
    switch (number.kind) {
      case JsonNumber::Kind::unsigned_integer:
        if (number.unsigned_value <= static_cast<std::uint64_t>(Limits::max())) {
          out = static_cast<I>(number.unsigned_value);
          return;
        }
        cursor.fail("invalid value: integer `" + std::to_string(number.unsigned_value) + "`, expected " +
                    std::string(expected));
      case JsonNumber::Kind::negative_integer:
        if (std::is_signed_v<I> && number.signed_value >= static_cast<std::int64_t>(Limits::min())) {
          out = static_cast<I>(number.signed_value);
          return;
        }
        cursor.fail("invalid value: integer `" + std::to_string(number.signed_value) + "`, expected " +
                    std::string(expected));
      case JsonNumber::Kind::real:
        cursor.fail("invalid type: floating point `" + nlohmann::json(number.real_value).dump() +
                    "`, expected " + std::string(expected));
    }
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static void read(JsonCursor& cursor, std::vector<T>& out) {
    if (cursor.peek() != JsonKind::array) json_detail::invalid_type(cursor, "a sequence");
    out.clear();
    cursor.begin_array();
    while (cursor.next_element()) read_json_value(cursor, out.emplace_back());
  }
};

// A value that may be left out of its record; when present it must be a T (not null).
template <class T>
struct JsonReader<std::optional<T>> {
  static void read(JsonCursor& cursor, std::optional<T>& out) { read_json_value(cursor, out.emplace()); }
};

template <JsonRecordType T>
struct JsonReader<T> {
  static constexpr auto& fields = JsonRecord<T>::fields;
  static constexpr std::size_t kCount =
      std::tuple_size_v<std::remove_cvref_t<decltype(JsonRecord<T>::fields)>>;

  static std::string expected() { return "struct " + std::string(JsonRecord<T>::name); }

  static void read(JsonCursor& cursor, T& out) {
    switch (cursor.peek()) {
      case JsonKind::object:
        read_object(cursor, out);
        return;
      case JsonKind::array:
        read_array(cursor, out);
        return;
      default:
        json_detail::invalid_type(cursor, expected());
    }
  }

 private:
  static void read_object(JsonCursor& cursor, T& out) {
    bool seen[kCount] = {};
    std::string name;
    cursor.begin_object();
    while (cursor.next_member(name)) {
      bool known = false;
      json_detail::for_each_field(fields, [&](auto index, const auto& field) {
        if (known || field.name != name) return;
        known = true;
        if (seen[index]) cursor.fail("duplicate field `" + name + "`");
        seen[index] = true;
        read_json_value(cursor, out.*field.member);
      });
      if (!known) cursor.skip_value();
    }
    json_detail::for_each_field(fields, [&](auto index, const auto& field) {
      if (field.required && !seen[index]) cursor.fail("missing field `" + std::string(field.name) + "`");
    });
  }

  static std::string length_error(std::size_t length) {
    return "invalid length " + std::to_string(length) + ", expected " + expected() + " with " +
           std::to_string(kCount) + (kCount == 1 ? " element" : " elements");
  }

  static void read_array(JsonCursor& cursor, T& out) {
    std::size_t length = 0;
    bool closed = false;
    cursor.begin_array();
    json_detail::for_each_field(fields, [&](auto, const auto& field) {
      if (!closed && !cursor.next_element()) closed = true;
      if (closed) {
        // Trailing optional members may be left out.
        if (field.required) cursor.fail(length_error(length));
        return;
      }
      read_json_value(cursor, out.*field.member);
      ++length;
    });
    if (closed || !cursor.next_element()) return;
    do {
      cursor.skip_value();
      ++length;
    } while (cursor.next_element());
    cursor.fail(length_error(length));
  }
};

// Any JSON value, for answers read without a fixed record. Null is kept here.
template <>
struct JsonReader<nlohmann::json> {
  static void read(JsonCursor& cursor, nlohmann::json& out) {
    switch (cursor.peek()) {
      case JsonKind::object: {
        out = nlohmann::json::object();
        std::string name;
        cursor.begin_object();
        while (cursor.next_member(name)) read(cursor, out[name]);
        return;
      }
      case JsonKind::array:
        out = nlohmann::json::array();
        cursor.begin_array();
        while (cursor.next_element()) read(cursor, out.emplace_back());
        return;
      case JsonKind::string:
        out = cursor.read_string();
        return;
      case JsonKind::boolean:
        out = cursor.read_bool();
        return;
      case JsonKind::null:
        cursor.read_null();
        out = nullptr;
        return;
      case JsonKind::number: {
        const auto number = cursor.read_number();
        if (number.kind == JsonNumber::Kind::unsigned_integer) {
          out = number.unsigned_value;
        } else if (number.kind == JsonNumber::Kind::negative_integer) {
          out = number.signed_value;
        } else {
          out = number.real_value;
        }
        return;
      }
    }
  }
};

// Reads a whole document: one value, then nothing but white space. The
// error text is the reader's message with its line and column.
template <class T>
Result<T> read_json(std::string_view text) {
  try {
    JsonCursor cursor(text);
    T value{};
    read_json_value(cursor, value);
    cursor.finish();
    return value;
  } catch (const JsonError& error) {
    return Failure{error.message()};
  }
}

}  // namespace tolvek
