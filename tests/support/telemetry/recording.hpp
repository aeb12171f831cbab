// Reading the recorded telemetry files: disk files, whose records follow one
// another from the first buffer's offset, and dumps of the live memory, whose
// buffers are found through the header's buffer descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "irsdk/irsdk.hpp"
#include "irsdk/layout.hpp"

namespace vxtest {

class Recording {
 public:
  // Reads the whole file; absent when it cannot be read or its header is refused.
  static std::optional<Recording> load(const std::string& path);

  const vxf::IrsdkHeader& header() const { return header_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The variable-header block (numVars x 144 bytes, cut at the end of the file).
  vxf::ByteView var_headers() const;

  // A disk file names at most one buffer; the live memory rotates several.
  bool is_disk_file() const;

  // Disk file: whole records of bufLen bytes from varBuf[0].bufOffset.
  std::uint64_t disk_record_count() const;
  vxf::ByteView disk_record(std::uint64_t index) const;

  // Live dump: buffer `index` of the descriptors (empty when it lies outside the file).
  vxf::ByteView live_buffer(std::uint64_t index) const;

 private:
  Recording(std::vector<std::uint8_t> bytes, vxf::IrsdkHeader header);
  vxf::ByteView slice(std::uint64_t offset, std::uint64_t length) const;

  std::vector<std::uint8_t> bytes_;
  vxf::IrsdkHeader header_;
};

// Every tick of a recording as the engine reads it, oldest first: the records
// of a disk file (tick counts 1, 2, ...) or the buffers of a live dump in tick
// order.
std::vector<vxf::TelemetrySnapshot> read_ticks(const Recording& recording);

// Path of a file in the recorded-telemetry folder.
std::string telemetry_path(std::string_view file_name);

}  // namespace vxtest
