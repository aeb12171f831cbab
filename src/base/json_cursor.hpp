// A strict pull reader over one JSON text. It keeps the position for error
// messages, limits nesting to 128 levels (skipped values included, without
// recursion) and accepts valid UTF-8 only. Typed records are read on top of
// it (json_reader.hpp).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tolvek {

// A reading failure: the message and " at line {} column {}". The message is
// kept whole; what() would end it at the first NUL byte.
class JsonError : public std::exception {
 public:
  JsonError(const std::string& message, std::size_t line, std::size_t column);
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

enum class JsonKind { object, array, string, number, boolean, null };

struct JsonNumber {
  enum class Kind { unsigned_integer, negative_integer, real };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;  // unsigned_integer
  std::int64_t signed_value = 0;     // negative_integer
  double real_value = 0;             // every kind
};

class JsonCursor {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The kind of the next value, without consuming it.
  JsonKind peek();

  void begin_object();
  // Reads the next member's name and its colon; false once the object closes.
  bool next_member(std::string& name);
  void begin_array();
  // False once the array closes.
  bool next_element();

  std::string read_string();
  JsonNumber read_number();
  bool read_bool();
  void read_null();
  // Skips one value of any kind, however deeply nested.
  void skip_value();
  // Only white space may follow the document.
  void finish();

  // Fails at the current position.
  [[noreturn]] void fail(const std::string& message) const;

 private:
  [[noreturn]] void fail_at_next(const std::string& message);
  void skip_space();
  bool at_end() const { return pos_ >= text_.size(); }
  char current() const { return text_[pos_]; }
  void advance();
  void expect_word(std::string_view word);
  void enter(bool object);
  void leave();
  void read_string_into(std::string& out);
  std::uint32_t read_hex4();
  void append_utf8_run(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  std::size_t depth_ = 0;
  // Per open level: an object (or an array), and whether a value was read.
  std::bitset<kMaxDepth + 1> is_object_;
  std::bitset<kMaxDepth + 1> has_items_;
};

}  // namespace tolvek
