// A stand-in for the simulator's side of the telemetry link: it creates the
// named memory and data-valid event, lays out the header, the variable
// headers and rotating buffers, publishes ticks the way the simulator does,
// and can make every condition a reader must tell apart.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "irsdk/layout.hpp"
#include "platform/shared_memory.hpp"
#include "support/telemetry/recording.hpp"
#include "vx_force/iracing/irsdk_names.hpp"

namespace vxtest {

class SimulatorStandIn {
 public:
  // Creates the memory (at least `room` bytes, the image at its start) and
  // the event; null when either name is taken. `image` is a whole mapping in
  // the simulator's layout (a TelemetryImage's memory, or `image_of`).
  static std::unique_ptr<SimulatorStandIn> start(tolvek::SharedObjects& objects,
                                                 const tolvek::vx::IrsdkNames& names,
                                                 std::span<const std::uint8_t> image, std::uint64_t room = 0);

  // Header fields as the memory holds them now.
  vxf::IrsdkHeader header() const;
  // Writes one raw 32-bit header field: status 0 (not connected), tickRate
  // 0, numBuf above 4, a changed bufLen, broken values.
  void set_header_field(std::uint64_t offset, std::int32_t value);
  void set_tick(std::uint64_t buffer, std::int32_t tick_count);
  void set_buffer_offset(std::uint64_t buffer, std::int32_t offset);
  // Copies the variable headers to `offset` and points the header there.
  void move_var_headers(std::uint64_t offset);

  // Values applied to every later tick by variable name, as the variable's
  // type stores them: the simulator's own force feedback on, garage, replay.
  void set_override(const std::string& name, double value);

  // One tick the way the simulator writes it: into the buffer after the
  // newest (rotating over the first min(numBuf, 4)), the data first, then the
  // buffer's new tick count, then the signal. `data` is cut or zero-padded to
  // bufLen. Returns the tick count given.
  std::int32_t publish(std::span<const std::uint8_t> data);
  // Rewrites the newest buffer in place with a new tick: what a reader sees
  // when the simulator laps it during a copy.
  std::int32_t overwrite_newest(std::span<const std::uint8_t> data);
  void signal();

  std::span<const std::uint8_t> memory() const;
  std::uint64_t size() const { return memory().size(); }

 private:
  SimulatorStandIn(std::unique_ptr<tolvek::SharedMemoryWriter> memory,
                   std::unique_ptr<tolvek::SharedEventSignal> event);
  void write_tick(std::uint64_t buffer, std::span<const std::uint8_t> data, std::int32_t tick);
  void apply_overrides(std::uint64_t buffer);

  std::unique_ptr<tolvek::SharedMemoryWriter> memory_;
  std::unique_ptr<tolvek::SharedEventSignal> event_;
  std::map<std::string, double> overrides_;
  std::int32_t last_tick_ = 0;
};

// A mapping image for replaying a recording: its header and variable headers
// with `buffers` rotating buffers (tick counts 0) behind them, connected.
std::vector<std::uint8_t> image_of(const Recording& recording, std::int32_t buffers = 3);

// The same with one-byte flag variables declared behind the recorded ones
// for each name in `flags` the recording lacks (recordings have no
// SteeringFFBEnabled, and disk files no garage or replay flag, which the
// live simulator always has); give them values with `set_override`.
std::vector<std::uint8_t> image_of(const Recording& recording, std::int32_t buffers,
                                   const std::vector<std::string>& flags);

// The recording's ticks as raw buffers, oldest first (disk records, or a
// live dump's buffers in tick order).
std::vector<std::vector<std::uint8_t>> recorded_buffers(const Recording& recording);

}  // namespace vxtest
