#include "platform/linux/sysfs_force_feedback_devices.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace tolvek {

namespace {

std::optional<std::string> read_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    return std::nullopt;
  }
  return line;
}

std::optional<std::uint16_t> read_hex_id(const std::filesystem::path& file) {
  const auto line = read_line(file);
  if (!line) {
    return std::nullopt;
  }
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), value, 16);
  if (error != std::errc{} || end == line->data()) {
    return std::nullopt;
  }
  return value;
}

// The mask is hexadecimal words separated by blanks; any set bit counts.
bool has_force_feedback(const std::filesystem::path& device) {
  const auto mask = read_line(device / "capabilities" / "ff");
  if (!mask) {
    return false;
  }
  for (const char c : *mask) {
    if (c != '0' && c != ' ') {
      return true;
    }
  }
  return false;
}

}  // namespace

SysfsForceFeedbackDevices::SysfsForceFeedbackDevices(std::filesystem::path input_class)
    : input_class_(std::move(input_class)) {}

Result<std::vector<ForceFeedbackId>> SysfsForceFeedbackDevices::attached() {
  // Devices come and go while the list is walked: only the error-code forms
  // are used, and a device that vanished part-way is simply not listed.
  std::error_code error;
  if (!std::filesystem::exists(input_class_, error)) {
    return std::vector<ForceFeedbackId>{};
  }
  std::filesystem::directory_iterator entry(input_class_, error);
  // The same device shows up once per handler (event, js): count it once.
  std::set<ForceFeedbackId> ids;
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const auto device = entry->path() / "device";
    if (!has_force_feedback(device)) {
      continue;
    }
    const auto vendor = read_hex_id(device / "id" / "vendor");
    const auto product = read_hex_id(device / "id" / "product");
    if (vendor && product) {
      ids.insert(pack_usb_ids(*vendor, *product));
    }
  }
  // A walk cut short may have missed a wheel: better no answer than a wrong one.
  if (error) {
    return Failure{error.message() + " (" + std::to_string(error.value()) + ")"};
  }
  return std::vector<ForceFeedbackId>(ids.begin(), ids.end());
}

}  // namespace tolvek
