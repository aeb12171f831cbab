/*
 * Loads a recorded telemetry file into memory with its parsed header and cuts it into variable
 * headers and tick buffers. slice clamps every range to the file end. Disk files are read as
 * consecutive records; live dumps are read through the buffer descriptors. read_ticks picks
 * between the two by buffer count and turns each buffer into a snapshot.
 */
#include "support/telemetry/recording.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vxtest {

Recording::Recording(std::vector<std::uint8_t> bytes, vxf::IrsdkHeader header)
    : bytes_(std::move(bytes)), header_(header) {}

// The whole file is read at once; it is rejected if it cannot be opened or read_irsdk_header
// refuses it.
std::optional<Recording> Recording::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::optional<vxf::IrsdkHeader> header = vxf::read_irsdk_header(bytes);
  if (!header) {
    return std::nullopt;
  }
  return Recording(std::move(bytes), *header);
}

// An offset past the end gives an empty view and a length past it is shortened. With 100 bytes,
// offset 90 and length 20 give 10 bytes.
vxf::ByteView Recording::slice(std::uint64_t offset, std::uint64_t length) const {
  if (offset > bytes_.size()) {
    return {};
  }
  const std::uint64_t room = bytes_.size() - offset;
  return vxf::ByteView(bytes_).subspan(offset, length < room ? length : room);
}

vxf::ByteView Recording::var_headers() const {
  return slice(static_cast<std::uint64_t>(header_.var_header_offset),
               static_cast<std::uint64_t>(header_.num_vars) * vxf::kIrsdkVarHeaderSize);
}

// numBuf of 0 or 1 counts as a disk file.
bool Recording::is_disk_file() const { return header_.num_buf <= 1; }

// Counts whole records only, and bufLen 0 gives 0 instead of dividing by zero. A 10000-byte file
// with records from 1000 and bufLen 3000 has 3.
std::uint64_t Recording::disk_record_count() const {
  const std::uint64_t start = header_.var_buf[0].buf_offset;
  const auto length = static_cast<std::uint64_t>(header_.buf_len);
  if (length == 0 || start > bytes_.size()) {
    return 0;
  }
  return (bytes_.size() - start) / length;
}

vxf::ByteView Recording::disk_record(std::uint64_t index) const {
  if (index >= disk_record_count()) {
    return {};
  }
  const auto length = static_cast<std::uint64_t>(header_.buf_len);
  return slice(header_.var_buf[0].buf_offset + index * length, length);
}

// Unlike slice, a buffer cut off by the file end yields an empty view, not a partial one.
vxf::ByteView Recording::live_buffer(std::uint64_t index) const {
  if (index >= vxf::irsdk_buffers_used(header_)) {
    return {};
  }
  const std::uint64_t start = header_.var_buf[index].buf_offset;
  const auto length = static_cast<std::uint64_t>(header_.buf_len);
  if (start > bytes_.size() || bytes_.size() - start < length) {
    return {};
  }
  return slice(start, length);
}

std::string telemetry_path(std::string_view file_name) {
  return std::string(TOLVEK_TELEMETRY_DIR) + "/" + std::string(file_name);
}

std::vector<vxf::TelemetrySnapshot> read_ticks(const Recording& recording) {
  const vxf::IrsdkHeader& header = recording.header();
  const vxf::IrsdkVars vars =
      vxf::resolve_vars(recording.var_headers(), static_cast<std::uint64_t>(header.num_vars));
  std::vector<vxf::TelemetrySnapshot> ticks;
  // The buffer count decides, not the size: the bytes after a live dump's
  // first buffer also divide into whole "records", misaligned ones.
  if (recording.is_disk_file()) {
    for (std::uint64_t i = 0; i < recording.disk_record_count(); ++i) {
      // Disk records get tick counts 1, 2, ... by position, not stored counts.
      ticks.push_back(vxf::read_snapshot(vars, recording.disk_record(i), static_cast<std::uint32_t>(i + 1),
                                         header.tick_rate));
    }
    return ticks;
  }
  std::vector<std::pair<std::int32_t, std::uint64_t>> order;
  for (std::uint64_t b = 0; b < vxf::irsdk_buffers_used(header); ++b) {
    order.emplace_back(header.var_buf[b].tick_count, b);
  }
  // Pairs sort by tick count, then buffer index, so snapshots come oldest first.
  std::sort(order.begin(), order.end());
  for (const auto& [tick, b] : order) {
    const vxf::ByteView buffer = recording.live_buffer(b);
    if (buffer.empty()) {
      continue;  // cut off by the end of the dump
    }
    ticks.push_back(vxf::read_snapshot(vars, buffer, static_cast<std::uint32_t>(tick), header.tick_rate));
  }
  return ticks;
}

}  // namespace vxtest
