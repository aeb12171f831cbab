/*
 * Checks ranges against a shared view of the simulator's telemetry memory, and reads the header
 * from it.
 */
#include "vx_force/iracing/irsdk_mapping.hpp"

#include <array>

namespace tolvek::vx {

bool IrsdkMapping::fits(std::uint64_t offset, std::uint64_t length) const {
  const std::uint64_t total = size();
  // offset is tested first so total - offset cannot wrap; total 100, offset 90, length 20 fails.
  return offset <= total && length <= total - offset;
}

std::optional<vxf::IrsdkHeader> IrsdkMapping::header() const {
  std::array<std::uint8_t, vxf::kIrsdkHeaderSize> bytes{};
  if (!view || !view->copy(0, bytes)) return std::nullopt;
  return vxf::read_irsdk_header(bytes);
}

IrsdkMapping open_irsdk_map(SharedObjects& objects, std::string_view name) {
  return IrsdkMapping{objects.open_view(name)};
}

}  // namespace tolvek::vx
