// Builds a telemetry memory image in the simulator's layout, for tests and
// benchmarks: header, variable headers (well-formed or broken), up to four
// rotating buffers with their tick counts, and values set by variable name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "irsdk/layout.hpp"

namespace vxtest {

// One variable header as written, including values the reader must refuse.
// A name of 32 bytes or more fills the whole name field without a NUL.
struct VarHeaderFields {
  std::string name;
  std::int32_t type = 0;
  std::int32_t offset = 0;
  std::int32_t count = 1;
};

struct ImageOptions {
  std::int32_t buf_len = 1024;
  std::int32_t num_buf = 3;  // buffers written; up to four are stored in the header
  std::int32_t tick_rate = 60;
  std::int32_t status = 1;  // bit 0: connected
};

class TelemetryImage {
 public:
  // Buffers start zero-filled with the tick counts 1, 2, 3, ...
  explicit TelemetryImage(ImageOptions options = {});

  // Adds a header of the given type and count, placed right after the
  // previous automatically placed variable (so offsets are often unaligned).
  // Returns the offset chosen.
  std::int32_t add_var(std::string_view name, vxf::IrsdkType type, std::int32_t count = 1);
  // Adds a header exactly as given.
  void add_raw_var(const VarHeaderFields& fields);

  // Writes element `index` of the first header named `name` into one buffer
  // or, without a buffer index, into every buffer. The value is stored as the
  // header's type code says. Returns false when the header is missing, its
  // type unknown, or the element lies outside the buffer.
  bool set_value(std::string_view name, double value, std::uint64_t index = 0);
  bool set_value_in(std::uint64_t buffer, std::string_view name, double value, std::uint64_t index = 0);
  // Writes the leading elements of an array variable into every buffer.
  bool set_values(std::string_view name, const std::vector<double>& values);

  void set_tick(std::uint64_t buffer, std::int32_t tick_count);
  // Raw header field, for broken headers (e.g. a negative numVars).
  void set_header_field(std::uint64_t offset, std::int32_t value);

  // The variable-header block as the runtime copies it.
  std::vector<std::uint8_t> var_header_block() const;
  std::uint64_t num_vars() const { return var_headers_.size(); }
  // One telemetry buffer (bufLen bytes).
  const std::vector<std::uint8_t>& buffer(std::uint64_t index) const { return buffers_.at(index); }
  std::int32_t tick(std::uint64_t index) const { return ticks_.at(index); }
  std::int32_t tick_rate() const { return options_.tick_rate; }
  // The whole mapping: header, variable headers, then the buffers.
  std::vector<std::uint8_t> memory() const;

 private:
  using RawHeader = std::array<std::uint8_t, vxf::kIrsdkVarHeaderSize>;
  const RawHeader* header_named(std::string_view name) const;

  ImageOptions options_;
  std::vector<RawHeader> var_headers_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::int32_t> ticks_;
  std::vector<std::pair<std::uint64_t, std::int32_t>> header_overrides_;
  std::int32_t next_offset_ = 0;
};

}  // namespace vxtest
