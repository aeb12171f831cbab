/*
 * Serializes an nlohmann::json value into compact text by recursing through append_value. That
 * function dispatches on the value's type and writes scalars directly. Arrays keep their own
 * order, and object members are sorted by the byte order of their names. Strings go through
 * append_json_string, which escapes quotes, backslashes and control bytes, and checks bytes of
 * 0x80 and up with utf8_sequence, copying well-formed sequences and replacing the others.
 * rounded_real prepares reals with a fixed number of decimals, and append_real writes them.
 */
#include "base/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/utf8.hpp"

namespace tolvek {

namespace {

void append_real(std::string& out, double value) {
  // Infinities and NaN have no JSON form, so they are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Plain decimals over the range where people and scripts expect them, as
  // JavaScript writes numbers; exponents only for the very small and large.
  const double magnitude = std::fabs(value);
  // Zero counts as plain so it never gets an exponent; 123.5 is written as is, while 1e21 falls
  // outside the range and is written as 1e+21.
  const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
  char buffer[64];
  const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out += digits;
  // A whole value stays recognisable as a real.
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_value(std::string& out, const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    // Discarded and binary values have no JSON text, so they are written as null like a real null.
    case Kind::discarded:
    case Kind::binary:
      out += "null";
      return;
    case Kind::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Kind::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Kind::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Kind::number_float:
      append_real(out, value.get<double>());
      return;
    case Kind::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      // Sorted here rather than trusting the container's order.
      std::vector<const std::pair<const std::string, nlohmann::json>*> members;
      // Pointers to the members are sorted so that no member is copied; std::string::compare
      // orders by byte value, so "B" comes before "a".
      for (const auto& member : value.get_ref<const nlohmann::json::object_t&>()) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->first.compare(b->first) < 0; });
      out += '{';
      bool first = true;
      for (const auto* member : members) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, member->first);
        out += ':';
        append_value(out, member->second);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and up begin multibyte sequences. Here an invalid one advances by a single
    // byte, so E2 82 followed by A is written as two replacement characters and then A.
    if (c >= 0x80) {
      // Each byte of a malformed sequence becomes one replacement character.
      const Utf8Sequence sequence = utf8_sequence(text.substr(i));
      if (!sequence.valid) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, sequence.length));
        i += sequence.length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

nlohmann::json rounded_real(double value, int decimals) {
  static constexpr double kScales[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  // Decimals outside 0..9 are clamped, so -2 rounds to a whole value and 15 rounds to nine
  // decimals.
  const double scale = kScales[std::clamp(decimals, 0, 9)];
  // std::round takes halves away from zero: 2.5 with 0 decimals gives 3.0 and -2.5 gives -3.0.
  // With 2 decimals, 12.3456 scales to 1234.56, rounds to 1235 and becomes 12.35.
  const double rounded = std::round(value * scale) / scale;
  // A NaN input, or a product too large for a double, leaves a non-finite result that becomes JSON
  // null.
  if (!std::isfinite(rounded)) return nullptr;
  return rounded;
}

std::string write_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace tolvek
