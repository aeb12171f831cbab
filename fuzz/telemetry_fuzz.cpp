// The simulator's shared memory: the input is the whole memory image, read
// the way the force loop reads it each turn: header checks, the variable
// headers copied and resolved, the newest buffer copied when it fits, the
// header checked again and the copy read as one snapshot.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "irsdk/irsdk.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// True when `length` bytes from `offset` lie inside a view of `size` bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// What the loop keeps between turns.
struct ReadState {
  bool cache_valid = false;
  std::int32_t var_header_offset = 0;
  std::int32_t num_vars = 0;
  std::int32_t buf_len = 0;
  vxf::IrsdkVars vars;
  std::vector<std::uint8_t> copy;
  std::optional<vxf::TelemetrySnapshot> snapshot;
};

void check_snapshot(const vxf::TelemetrySnapshot& s) {
  require(s.torque_count <= vxf::kMaxSubSamples);
  require(s.shock_vel_count <= vxf::kMaxSubSamples);
  require(s.accel_count <= vxf::kMaxSubSamples);
  for (const vxf::OptionalBool b : {s.ffb_enabled, s.on_track, s.in_garage, s.replay, s.abs_active}) {
    require(b <= vxf::kBoolMissing);
  }
}

// One turn of the read step over the view; true when a new tick was read.
bool read_turn(ReadState& state, vxf::ByteView view) {
  const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(view);
  if (!header || !vxf::irsdk_connected(*header)) {
    state.snapshot.reset();
    state.cache_valid = false;
    return false;
  }
  if (!state.cache_valid || header->var_header_offset != state.var_header_offset ||
      header->num_vars != state.num_vars || header->buf_len != state.buf_len) {
    const auto offset = static_cast<std::uint64_t>(header->var_header_offset);
    const std::uint64_t length = static_cast<std::uint64_t>(header->num_vars) * vxf::kIrsdkVarHeaderSize;
    // A buffer longer than the view could never be copied: no copy of it is
    // made either, whatever bufLen claims.
    if (!fits(offset, length, view.size()) || static_cast<std::uint64_t>(header->buf_len) > view.size()) {
      return false;
    }
    const std::vector<std::uint8_t> headers(view.begin() + static_cast<std::ptrdiff_t>(offset),
                                            view.begin() + static_cast<std::ptrdiff_t>(offset + length));
    state.vars = vxf::resolve_vars(headers, static_cast<std::uint64_t>(header->num_vars));
    state.copy.assign(static_cast<std::size_t>(header->buf_len), 0);
    state.var_header_offset = header->var_header_offset;
    state.num_vars = header->num_vars;
    state.buf_len = header->buf_len;
    state.cache_valid = true;
  }
  const std::optional<std::uint64_t> newest = vxf::newest_buffer(*header);
  if (!newest) return false;
  require(*newest < vxf::irsdk_buffers_used(*header));
  const vxf::IrsdkVarBuf& buffer = header->var_buf[*newest];
  const auto tick = static_cast<std::uint32_t>(buffer.tick_count);
  if (state.snapshot && state.snapshot->tick_count == tick) return false;
  if (!fits(buffer.buf_offset, state.copy.size(), view.size())) return false;
  std::copy_n(view.begin() + static_cast<std::ptrdiff_t>(buffer.buf_offset), state.copy.size(),
              state.copy.begin());
  const std::optional<vxf::IrsdkHeader> again = vxf::read_irsdk_header(view);
  if (!again || again->var_buf[*newest].tick_count != buffer.tick_count) return false;
  state.snapshot = vxf::read_snapshot(state.vars, state.copy, tick, header->tick_rate);
  check_snapshot(*state.snapshot);
  require(state.snapshot->tick_count == tick);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view is a private copy of the image, as a mapping would be: nothing
  // may be read past its end.
  const std::vector<std::uint8_t> image(data, data + size);
  ReadState state;
  const bool read = read_turn(state, image);
  // The same tick is never read twice.
  if (read) require(!read_turn(state, image));
  return 0;
}
