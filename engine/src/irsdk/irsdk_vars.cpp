/*
 * Fills every IrsdkVars field by looking up its slot's name through the slot's member pointer.
 */
#include "irsdk/irsdk_vars.hpp"

namespace vxf {

IrsdkVars resolve_vars(ByteView headers, std::uint64_t num_vars) noexcept {
  IrsdkVars vars;
  for (const IrsdkVarSlot& slot : kIrsdkVarSlots) {
    vars.*slot.member = find_var(headers, num_vars, slot.name);
  }
  return vars;
}

}  // namespace vxf
