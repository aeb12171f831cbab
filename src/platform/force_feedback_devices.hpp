// The list of attached force-feedback game controllers, asked of the
// platform's input layer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvek {

// One force-feedback controller's USB ids packed as the input layer reports
// them: the vendor id in the low 16 bits, the product id in the high 16 bits.
using ForceFeedbackId = std::uint32_t;

constexpr ForceFeedbackId pack_usb_ids(std::uint16_t vendor, std::uint16_t product) {
  return static_cast<ForceFeedbackId>(vendor) | (static_cast<ForceFeedbackId>(product) << 16);
}

// Either the ids of every attached force-feedback controller or the error
// text of a look that failed.
using ForceFeedbackList = std::variant<std::vector<ForceFeedbackId>, std::string>;

class ForceFeedbackDevices {
 public:
  virtual ~ForceFeedbackDevices() = default;

  // Looks anew on every call: controllers come and go.
  virtual ForceFeedbackList attached() = 0;
};

}  // namespace tolvek
