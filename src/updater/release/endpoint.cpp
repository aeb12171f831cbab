/*
 * Reads the core's endpoint answer in either of two shapes through two private records that differ
 * only in whether the token must be there.
 */
#include "updater/release/endpoint.hpp"

namespace tolvek {
namespace {

struct ObjectForm {
  std::string url;
  endpoint_detail::NullableText token;
};

}  // namespace

template <>
struct JsonRecord<ObjectForm> {
  static constexpr std::string_view name = "Endpoint";
  static constexpr auto fields =
      std::tuple{json_field("url", &ObjectForm::url), json_optional_field("token", &ObjectForm::token)};
};

namespace {

// In the array form the token's place must be filled, if only with null.
struct ArrayForm {
  std::string url;
  endpoint_detail::NullableText token;
};

}  // namespace

template <>
struct JsonRecord<ArrayForm> {
  static constexpr std::string_view name = "Endpoint";
  // Both fields are required here: an array holding only the url fails to read, while the object
  // form may leave the token out.
  static constexpr auto fields =
      std::tuple{json_field("url", &ArrayForm::url), json_field("token", &ArrayForm::token)};
};

void JsonReader<Endpoint>::read(JsonCursor& cursor, Endpoint& out) {
  // Only the kind of the next value decides the form; anything that is not an array is read as the
  // object.
  if (cursor.peek() == JsonKind::array) {
    ArrayForm form;
    read_json_value(cursor, form);
    out = Endpoint{std::move(form.url), std::move(form.token.value)};
  } else {
    ObjectForm form;
    read_json_value(cursor, form);
    out = Endpoint{std::move(form.url), std::move(form.token.value)};
  }
}

}  // namespace tolvek
