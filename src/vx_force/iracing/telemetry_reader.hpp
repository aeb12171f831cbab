// The force loop's read of the newest telemetry tick, once per turn: it
// opens the simulator's memory at most once a second, resolves the
// variables again whenever their layout changes, copies the newest buffer
// and keeps the copy only when that buffer's tick did not change meanwhile.
// Memory that was refused or brought nothing new for a second is let go
// when its name has moved on to a restarted simulator's memory (or to none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "stats/feed_stats.hpp"
#include "vx_force/iracing/irsdk_mapping.hpp"
#include "vx_force/iracing/tick_stamp.hpp"
#include "vx_force/iracing/writer_watch.hpp"

namespace tolvek::vx {

// The variables resolved for one layout of the variable headers.
struct VarCache {
  bool valid = false;
  std::int32_t var_header_offset = 0;
  std::int32_t num_vars = 0;
  std::int32_t buf_len = 0;
  vxf::IrsdkVars vars;
};

// What one read did, for the loop and its tests.
enum class ReadOutcome {
  kNotMapped,     // the simulator's memory is not open: no snapshot
  kRefused,       // header too short, negative, or not connected: no snapshot
  kHeadersUnfit,  // the variable headers lie outside the view: nothing read
  kNoBuffer,      // numBuf is 0: nothing read
  kAlreadyRead,   // the newest tick is the snapshot's
  kBufferUnfit,   // the newest buffer lies outside the view: nothing read
  kTorn,          // the buffer's tick changed during the copy: dropped
  kNewTick,       // a new snapshot
};

class TelemetryReader {
 public:
  static constexpr double kReopenIntervalMs = 1000.0;

  TelemetryReader(SharedObjects& objects, std::string memory_name);

  // One turn. `stamp` may be null (no stamp thread); on a new tick the
  // stamp's time is the tick's arrival when it stamped that very tick.
  ReadOutcome read(double now_ms, vxf::FeedStats& feed, Guarded<TickStamp>* stamp);

  const std::optional<vxf::TelemetrySnapshot>& snapshot() const { return snapshot_; }
  double tick_read_ms() const { return tick_read_ms_; }
  const IrsdkMapping& mapping() const { return mapping_; }
  const VarCache& var_cache() const { return cache_; }
  // The telemetry copy (bufLen bytes once the variables are resolved; none
  // while bufLen is longer than the view).
  const std::vector<std::uint8_t>& copy() const { return copy_; }

  // Closes the mapping and releases the copy; the snapshot is dropped.
  void close();

 private:
  bool cache_matches(const vxf::IrsdkHeader& header) const;
  bool rebuild_cache(const vxf::IrsdkHeader& header);

  SharedObjects& objects_;
  std::string memory_name_;
  IrsdkMapping mapping_;
  double next_map_open_ms_ = 0.0;
  WriterWatch watch_;
  bool refused_ = false;  // the last header read was refused
  VarCache cache_;
  std::vector<std::uint8_t> copy_;
  std::optional<vxf::TelemetrySnapshot> snapshot_;
  double tick_read_ms_ = 0.0;
};

}  // namespace tolvek::vx
