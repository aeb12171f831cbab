// The core's documents: the first byte chooses the record, the rest is the
// answer's body. Whatever the strict record reader takes, the plain value
// reader takes too; every value it reads, the library's own parser reads the
// same, and it survives a trip through the writer, and so does every record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "core_link/core_link.hpp"
#include "core_link/layout.hpp"

namespace {

using tolvek::read_json;

void require(bool condition) {
  if (!condition) std::abort();
}

// Written, read back and written again, a value comes back the same.
void check_round_trip(const nlohmann::json& value) {
  const std::string written = tolvek::write_json(value);
  const auto again = read_json<nlohmann::json>(written);
  require(again.ok());
  require(again.value() == value);
  require(tolvek::write_json(again.value()) == written);
}

// A record written back as the object it was read from.
template <class T>
nlohmann::json record_value(const T& value) {
  if constexpr (tolvek::JsonRecordType<T>) {
    nlohmann::json object = nlohmann::json::object();
    tolvek::json_detail::for_each_field(tolvek::JsonRecord<T>::fields, [&](auto, const auto& field) {
      object[std::string(field.name)] = record_value(value.*field.member);
    });
    return object;
  } else if constexpr (requires { value.begin(); } && !std::is_same_v<T, std::string>) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(record_value(element));
    return array;
  } else {
    return value;
  }
}

template <class Record>
void read_record(std::string_view body, const tolvek::Result<nlohmann::json>& value) {
  const auto record = read_json<Record>(body);
  if (!record.ok()) return;
  // The record reader only narrows what a JSON text may hold.
  require(value.ok());
  const auto again = read_json<Record>(tolvek::write_json(record_value(record.value())));
  require(again.ok() && again.value() == record.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto value = read_json<nlohmann::json>(body);
  if (value.ok()) {
    check_round_trip(value.value());
    // A second, independent reader takes the same value from the same text
    // (it is laxer in places, never stricter).
    const auto other = nlohmann::json::parse(body, nullptr, false);
    require(!other.is_discarded() && other == value.value());
  }
  switch (data[0] % 5) {
    case 0:
      read_record<tolvek::Layout>(body, value);
      break;
    case 1:
      read_record<tolvek::Panel>(body, value);
      break;
    case 2:
      read_record<tolvek::Overlays>(body, value);
      break;
    case 3:
      read_record<tolvek::Asks>(body, value);
      break;
    default: {
      const bool spanish = tolvek::is_spanish(std::string(body));
      if (spanish) require(value.ok() && value.value().is_object());
      break;
    }
  }
  return 0;
}
