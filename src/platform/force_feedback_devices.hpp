// The list of attached force-feedback game controllers, asked of the
// platform's input layer.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

// One force-feedback controller's USB ids packed as the input layer reports
// them: the vendor id in the low 16 bits, the product id in the high 16 bits.
using ForceFeedbackId = std::uint32_t;

constexpr ForceFeedbackId pack_usb_ids(std::uint16_t vendor, std::uint16_t product) {
  return static_cast<ForceFeedbackId>(vendor) | (static_cast<ForceFeedbackId>(product) << 16);
}

class ForceFeedbackDevices {
 public:
  virtual ~ForceFeedbackDevices() = default;

  // The ids of every attached force-feedback controller. Looks anew on every
  // call: controllers come and go.
  virtual Result<std::vector<ForceFeedbackId>> attached() = 0;
};

}  // namespace tolvek
