/*
 * Reads one JSON text by position, advancing one byte at a time and keeping a 1-based line and a
 * column for each failure, which throws JsonError. peek() only skips white space and classifies
 * the next value; the begin_/next_ calls walk containers, while the read_ calls consume scalars.
 * The per-level bitsets, indexed by depth_, record whether a level is an object and whether it
 * already holds a value; that choice decides when a comma is required. skip_value() uses the same
 * bitsets to walk any nesting without recursion, and finish() must follow the top-level value.
 */
#include "base/json_cursor.hpp"

#include <algorithm>
#include <charconv>

#include "base/utf8.hpp"

namespace tolvek {

// The position is put into the message once, so message() and what() hold the same text.
JsonError::JsonError(const std::string& message, std::size_t line, std::size_t column)
    : message_(message + " at line " + std::to_string(line) + " column " + std::to_string(column)) {}

namespace {

// Whether a number too far from zero for a double is too large rather than
// too small. The place of its first significant digit, with the exponent
// added, decides, however the number is written ("2000e-1" is large,
// "0.0001" small).
bool too_large(std::string_view lexeme) {
  std::size_t i = lexeme.starts_with('-') ? 1 : 0;
  const auto is_digit = [&] { return i < lexeme.size() && lexeme[i] >= '0' && lexeme[i] <= '9'; };
  // The value is 0.d1d2... times ten to the power `place`.
  std::int64_t place = 0;
  bool significant = false;
  // Leading zeros add no place; from the first nonzero digit on, each integer digit adds one, so
  // "2000" gives place 4 and, with "e-1", 4 - 1 = 3 > 0 is large.
  for (; is_digit(); ++i) {
    if (significant) {
      ++place;
    } else if (lexeme[i] != '0') {
      significant = true;
      place = 1;
    }
  }
  // Before the first significant digit, each fractional zero lowers the place: "0.0001" passes
  // three zeros to reach place -3, so it is small.
  if (i < lexeme.size() && lexeme[i] == '.') {
    for (++i; is_digit(); ++i) {
      if (significant) continue;
      if (lexeme[i] == '0') {
        --place;
      } else {
        significant = true;
      }
    }
  }
  // A number whose digits are all zero is never too large; the caller then reads it as zero.
  if (!significant) return false;
  std::int64_t exponent = 0;
  bool negative_exponent = false;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negative_exponent = lexeme[i++] == '-';
    // Far beyond any double's range; larger exponents change nothing.
    constexpr std::int64_t kCap = 1'000'000'000'000;
    // Clamping keeps the running exponent from overflowing std::int64_t on very long exponent
    // digits.
    for (; is_digit(); ++i) exponent = std::min(kCap, exponent * 10 + (lexeme[i] - '0'));
  }
  // A positive sum means a magnitude of at least 1; an out-of-range value that large exceeds the
  // double range rather than falling below it.
  return place + (negative_exponent ? -exponent : exponent) > 0;
}

}  // namespace

void JsonCursor::fail(const std::string& message) const { throw JsonError(message, line_, column_); }

void JsonCursor::fail_at_next(const std::string& message) {
  // The offending character counts as read, so the column points at it.
  if (!at_end()) advance();
  fail(message);
}

// The column counts from 0 on each line, so after a character is read it holds that character's
// 1-based column; a line feed starts the next line at 0.
void JsonCursor::advance() {
  if (current() == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  ++pos_;
}

void JsonCursor::skip_space() {
  // Only the four JSON white-space bytes are skipped; any other control byte stops here and fails
  // later as an unexpected character.
  while (!at_end() && (current() == ' ' || current() == '\n' || current() == '\t' || current() == '\r')) {
    advance();
  }
}

JsonKind JsonCursor::peek() {
  skip_space();
  if (at_end()) fail("EOF while parsing a value");
  switch (current()) {
    case '{':
      return JsonKind::object;
    case '[':
      return JsonKind::array;
    case '"':
      return JsonKind::string;
    case 't':
    case 'f':
      return JsonKind::boolean;
    case 'n':
      return JsonKind::null;
    default:
      // Anything else, such as a stray `}` or a letter, is a failure.
      if (current() == '-' || (current() >= '0' && current() <= '9')) return JsonKind::number;
      fail_at_next("expected value");
  }
}

// The bracket is consumed before the depth check, so the failure's column points at the bracket
// that is one level too deep. Level 0 is the top, outside any container, and is never set; this is
// why the bitsets hold kMaxDepth + 1 bits.
void JsonCursor::enter(bool object) {
  advance();
  if (depth_ == kMaxDepth) fail("recursion limit exceeded");
  ++depth_;
  is_object_[depth_] = object;
  has_items_[depth_] = false;
}

void JsonCursor::leave() {
  advance();
  --depth_;
}

void JsonCursor::begin_object() {
  if (peek() != JsonKind::object) fail_at_next("expected `{`");
  enter(true);
}

void JsonCursor::begin_array() {
  if (peek() != JsonKind::array) fail_at_next("expected `[`");
  enter(false);
}

bool JsonCursor::next_member(std::string& name) {
  skip_space();
  if (at_end()) fail("EOF while parsing an object");
  // The first member needs no comma; later ones need one, and a `}` right after a comma is
  // rejected as a trailing comma.
  if (!has_items_[depth_]) {
    if (current() == '}') {
      leave();
      return false;
    }
  } else {
    if (current() == '}') {
      leave();
      return false;
    }
    if (current() != ',') fail_at_next("expected `,` or `}`");
    advance();
    skip_space();
    if (at_end()) fail("EOF while parsing a value");
    if (current() == '}') fail_at_next("trailing comma");
  }
  if (current() != '"') fail_at_next("key must be a string");
  // Set before the name is read, so the next call requires a comma even if the caller skips this
  // member's value.
  has_items_[depth_] = true;
  name.clear();
  read_string_into(name);
  skip_space();
  if (at_end()) fail("EOF while parsing an object");
  if (current() != ':') fail_at_next("expected `:`");
  advance();
  return true;
}

// The element itself is not consumed; the caller must read or skip it before calling again. "[,1]"
// passes here and then fails when the `,` is read as a value.
bool JsonCursor::next_element() {
  skip_space();
  if (at_end()) fail("EOF while parsing a list");
  if (current() == ']') {
    leave();
    return false;
  }
  if (has_items_[depth_]) {
    if (current() != ',') fail_at_next("expected `,` or `]`");
    advance();
    skip_space();
    if (at_end()) fail("EOF while parsing a value");
    if (current() == ']') fail_at_next("trailing comma");
  }
  has_items_[depth_] = true;
  return true;
}

void JsonCursor::expect_word(std::string_view word) {
  for (const char expected : word) {
    if (at_end()) fail("EOF while parsing a value");
    // Checked byte by byte: "tru" at the end fails as EOF, while "trux" fails at the `x`.
    if (current() != expected) fail_at_next("expected ident");
    advance();
  }
}

bool JsonCursor::read_bool() {
  if (peek() != JsonKind::boolean) fail_at_next("expected value");
  if (current() == 't') {
    expect_word("true");
    return true;
  }
  expect_word("false");
  return false;
}

void JsonCursor::read_null() {
  if (peek() != JsonKind::null) fail_at_next("expected value");
  expect_word("null");
}

JsonNumber JsonCursor::read_number() {
  if (peek() != JsonKind::number) fail_at_next("expected value");
  const std::size_t start = pos_;
  const bool negative = current() == '-';
  if (negative) advance();
  const auto digits = [this] {
    std::size_t count = 0;
    while (!at_end() && current() >= '0' && current() <= '9') {
      advance();
      ++count;
    }
    return count;
  };
  if (at_end()) fail("EOF while parsing a value");
  // A leading 0 stands alone: in "01" only "0" is read, and the `1` then fails in the caller as an
  // unexpected character.
  if (current() == '0') {
    advance();
  } else if (digits() == 0) {
    fail_at_next("invalid number");
  }
  bool integral = true;
  if (!at_end() && current() == '.') {
    integral = false;
    advance();
    if (at_end()) fail("EOF while parsing a value");
    if (digits() == 0) fail_at_next("invalid number");
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    integral = false;
    advance();
    if (!at_end() && (current() == '+' || current() == '-')) advance();
    if (at_end()) fail("EOF while parsing a value");
    if (digits() == 0) fail_at_next("invalid number");
  }
  const std::string_view lexeme = text_.substr(start, pos_ - start);
  JsonNumber number;
  if (integral) {
    // Integers too large for 64 bits are read as reals, like any other reader would.
    if (negative) {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
      // On overflow from_chars reports an error, and the lexeme falls through to be read as a
      // real: "18446744073709551616" becomes about 1.8446744073709552e19.
      if (error == std::errc() && end == lexeme.data() + lexeme.size()) {
        // "-0" is read as the unsigned integer 0, so integer readers accept it for unsigned types
        // too.
        number.kind = value == 0 ? JsonNumber::Kind::unsigned_integer : JsonNumber::Kind::negative_integer;
        number.signed_value = value;
        number.real_value = static_cast<double>(value);
        return number;
      }
    } else {
      std::uint64_t value = 0;
      const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
      if (error == std::errc() && end == lexeme.data() + lexeme.size()) {
        number.kind = JsonNumber::Kind::unsigned_integer;
        number.unsigned_value = value;
        number.real_value = static_cast<double>(value);
        return number;
      }
    }
  }
  double value = 0;
  const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  // Both too large and too small values come back as out of range; too_large tells them apart by
  // the lexeme, since the parsed value is not used.
  if (error == std::errc::result_out_of_range) {
    // Too small to hold reads as zero; too large is an error.
    if (too_large(lexeme)) fail("number out of range");
    value = negative ? -0.0 : 0.0;
  }
  number.kind = JsonNumber::Kind::real;
  number.real_value = value;
  return number;
}

std::string JsonCursor::read_string() {
  if (peek() != JsonKind::string) fail_at_next("expected value");
  std::string out;
  read_string_into(out);
  return out;
}

// Exactly four hex digits in either case: "00e9" gives 0xE9.
std::uint32_t JsonCursor::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) fail("EOF while parsing a string");
    const char c = current();
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      fail_at_next("invalid escape");
    }
    advance();
    value = value * 16 + digit;
  }
  return value;
}

// Copies one multi-byte UTF-8 sequence after checking it is well formed.
void JsonCursor::append_utf8_run(std::string& out) {
  const Utf8Sequence sequence = utf8_sequence(text_.substr(pos_));
  // Captured before advancing, so the appended bytes are the whole sequence that was checked.
  const std::size_t start = pos_;
  // A failure points at the first byte that does not fit.
  for (std::size_t i = 0; i < sequence.length; ++i) advance();
  if (sequence.truncated) fail("EOF while parsing a string");
  if (!sequence.valid) fail_at_next("invalid unicode code point");
  out.append(text_.substr(start, sequence.length));
}

void JsonCursor::read_string_into(std::string& out) {
  advance();  // the opening quote
  for (;;) {
    if (at_end()) fail("EOF while parsing a string");
    // Bytes are compared as unsigned so that UTF-8 lead bytes are 0x80 or above and not negative.
    const auto c = static_cast<unsigned char>(current());
    if (c == '"') {
      advance();
      return;
    }
    if (c < 0x20) fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      append_utf8_run(out);
      continue;
    }
    if (c != '\\') {
      out += static_cast<char>(c);
      advance();
      continue;
    }
    advance();
    if (at_end()) fail("EOF while parsing a string");
    const char escape = current();
    advance();
    switch (escape) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        std::uint32_t cp = read_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end()) fail("EOF while parsing a string");
          if (current() != '\\') fail_at_next("unexpected end of hex escape");
          advance();
          if (at_end()) fail("EOF while parsing a string");
          if (current() != 'u') fail_at_next("unexpected end of hex escape");
          advance();
          const std::uint32_t low = read_hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // Any other escaped character, such as \x, is refused after both bytes are consumed.
        fail("invalid escape");
    }
  }
}

void JsonCursor::skip_value() {
  // Nesting is counted against the depth at the start: a scalar at that depth returns after one
  // value, and a container returns once its closing bracket brings depth_ back down.
  const std::size_t base = depth_;
  std::string scratch;
  for (;;) {
    // One value: a scalar is consumed whole, a container is opened.
    switch (peek()) {
      case JsonKind::object:
        enter(true);
        break;
      case JsonKind::array:
        enter(false);
        break;
      case JsonKind::string:
        scratch.clear();
        read_string_into(scratch);
        break;
      case JsonKind::number:
        read_number();
        break;
      case JsonKind::boolean:
        read_bool();
        break;
      case JsonKind::null:
        read_null();
        break;
    }
    // Close every container that has no further value; stop at the next one.
    for (;;) {
      if (depth_ == base) return;
      // next_member and next_element call leave() on a closing bracket, so this loop climbs out of
      // every finished container. Member names are read into scratch and discarded.
      const bool more = is_object_[depth_] ? next_member(scratch) : next_element();
      if (more) break;
    }
  }
}

void JsonCursor::finish() {
  skip_space();
  // Called after the top-level value; "1 2" fails here at the `2`.
  if (!at_end()) fail_at_next("trailing characters");
}

}  // namespace tolvek
