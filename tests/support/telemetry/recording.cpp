#include "telemetry/recording.hpp"

#include <fstream>
#include <iterator>

namespace vxtest {

Recording::Recording(std::vector<std::uint8_t> bytes, vxf::IrsdkHeader header)
    : bytes_(std::move(bytes)), header_(header) {}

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

}  // namespace vxtest
