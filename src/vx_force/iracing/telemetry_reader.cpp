#include "vx_force/iracing/telemetry_reader.hpp"

namespace tolvek::vx {

TelemetryReader::TelemetryReader(SharedObjects& objects, std::string memory_name)
    : objects_(objects), memory_name_(std::move(memory_name)) {}

void TelemetryReader::close() {
  mapping_.close();
  cache_ = VarCache{};
  copy_ = {};
  snapshot_.reset();
}

bool TelemetryReader::cache_matches(const vxf::IrsdkHeader& header) const {
  return cache_.valid && cache_.var_header_offset == header.var_header_offset &&
         cache_.num_vars == header.num_vars && cache_.buf_len == header.buf_len;
}

bool TelemetryReader::rebuild_cache(const vxf::IrsdkHeader& header) {
  // The checked header holds no negative values, so these widen exactly.
  const auto offset = static_cast<std::uint64_t>(header.var_header_offset);
  const auto length = static_cast<std::uint64_t>(header.num_vars) * vxf::kIrsdkVarHeaderSize;
  if (!mapping_.fits(offset, length)) return false;
  std::vector<std::uint8_t> headers(length);
  if (!mapping_.view->copy(offset, headers)) return false;
  cache_.vars = vxf::resolve_vars(headers, static_cast<std::uint64_t>(header.num_vars));
  // A buffer longer than the view can never be copied, so no copy is made
  // for it: a broken header must not make the loop allocate up to 2 GiB.
  const auto buf_len = static_cast<std::uint64_t>(header.buf_len);
  if (buf_len <= mapping_.size()) {
    copy_.assign(static_cast<std::size_t>(buf_len), 0);
  } else {
    copy_ = {};
  }
  cache_.var_header_offset = header.var_header_offset;
  cache_.num_vars = header.num_vars;
  cache_.buf_len = header.buf_len;
  cache_.valid = true;
  return true;
}

ReadOutcome TelemetryReader::read(double now_ms, vxf::FeedStats& feed, Guarded<TickStamp>* stamp) {
  if (mapping_.mapped() && watch_.time_to_look(now_ms, refused_) && mapping_.view->replaced()) {
    close();
    // A restarted simulator's memory may already wait under the name.
    next_map_open_ms_ = now_ms;
  }
  if (!mapping_.mapped()) {
    if (now_ms >= next_map_open_ms_) {
      next_map_open_ms_ = now_ms + kReopenIntervalMs;
      mapping_ = open_irsdk_map(objects_, memory_name_);
      cache_.valid = false;
      watch_.heard(now_ms);
    }
    if (!mapping_.mapped()) {
      snapshot_.reset();
      return ReadOutcome::kNotMapped;
    }
  }

  const std::optional<vxf::IrsdkHeader> header = mapping_.header();
  refused_ = !header || !vxf::irsdk_connected(*header);
  if (refused_) {
    snapshot_.reset();
    cache_.valid = false;
    return ReadOutcome::kRefused;
  }

  if (!cache_matches(*header) && !rebuild_cache(*header)) return ReadOutcome::kHeadersUnfit;

  const std::optional<std::uint64_t> newest = vxf::newest_buffer(*header);
  if (!newest) return ReadOutcome::kNoBuffer;
  const vxf::IrsdkVarBuf chosen = header->var_buf[*newest];
  const auto tick = static_cast<std::uint32_t>(chosen.tick_count);
  if (snapshot_ && snapshot_->tick_count == tick) return ReadOutcome::kAlreadyRead;

  // A buffer outside the view must not leave the previous tick's bytes to be
  // read under this tick's count.
  if (!mapping_.fits(chosen.buf_offset, static_cast<std::uint64_t>(cache_.buf_len)) ||
      !mapping_.view->copy(chosen.buf_offset, copy_)) {
    return ReadOutcome::kBufferUnfit;
  }

  // The simulator writes without locks: the copy holds only if the buffer
  // still carries the tick it was chosen for.
  const std::optional<vxf::IrsdkHeader> after = mapping_.header();
  if (!after || after->var_buf[*newest].tick_count != chosen.tick_count) return ReadOutcome::kTorn;

  snapshot_ = vxf::read_snapshot(cache_.vars, copy_, tick, header->tick_rate);
  tick_read_ms_ = now_ms;
  watch_.heard(now_ms);

  std::optional<double> arrival;
  if (stamp != nullptr) {
    auto held = stamp->lock();
    if (held->has_data && static_cast<std::uint32_t>(held->tick) == tick) arrival = held->time_ms;
  }
  vxf::record_feed_stats(feed, *snapshot_, now_ms, arrival);
  return ReadOutcome::kNewTick;
}

}  // namespace tolvek::vx
