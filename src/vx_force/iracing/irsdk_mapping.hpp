// A read-only view of the simulator's telemetry memory, opened by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "irsdk/layout.hpp"
#include "platform/shared_memory.hpp"

namespace tolvek::vx {

struct IrsdkMapping {
  std::unique_ptr<SharedView> view;

  bool mapped() const { return view != nullptr; }
  // The view's size; 0 when not mapped.
  std::uint64_t size() const { return view ? view->size() : 0; }
  // Unmaps when mapped; the mapping can be opened again afterwards.
  void close() { view.reset(); }

  // Whether [offset, offset + length) lies wholly in the view, in 64-bit
  // arithmetic that cannot wrap.
  bool fits(std::uint64_t offset, std::uint64_t length) const;
  // The header with its sign checks (absent below 112 bytes or when refused).
  std::optional<vxf::IrsdkHeader> header() const;
};

// Not mapped while the simulator has not created the memory.
IrsdkMapping open_irsdk_map(SharedObjects& objects, std::string_view name);

}  // namespace tolvek::vx
