/*
 * Builds a mapping image in the simulator's layout from a list of variable headers and up to four
 * buffers held apart. Variables get packed offsets as they are added, and values are written into
 * the buffers by variable name. memory() lays everything out at the end: the header, then the
 * variable headers, then the buffers back to back. Header overrides are applied last, so they
 * replace any computed field.
 */
#include "support/telemetry/telemetry_image.hpp"

#include <algorithm>
#include <cstring>

#include "numeric/numeric.hpp"

namespace vxtest {
namespace {

// memcpy stores in native byte order and needs no alignment.
template <typename T>
void store(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

// There is no range check: offset + 4 must lie within `bytes`.
void store_i32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::int32_t value) {
  store(bytes.data() + offset, value);
}

}  // namespace

// The buffer count is clamped to 0 to 4 and a negative length to 0. Tick counts start at 1, 2, ...
// so the last buffer is the newest; num_buf 3 gives ticks 1, 2, 3.
TelemetryImage::TelemetryImage(ImageOptions options) : options_(options) {
  const auto count = static_cast<std::uint64_t>(std::clamp(options_.num_buf, 0, 4));
  const auto length = static_cast<std::uint64_t>(std::max(options_.buf_len, 0));
  buffers_.assign(count, std::vector<std::uint8_t>(length, 0));
  ticks_.assign(count, 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    ticks_[i] = static_cast<std::int32_t>(i + 1);
  }
}

// Offsets are packed in the order variables are added, and a count below 1 still reserves one
// element. A float with count 6 at offset 0 moves the next offset to 24. The buffers do not grow,
// so a variable past bufLen cannot be set.
std::int32_t TelemetryImage::add_var(std::string_view name, vxf::IrsdkType type, std::int32_t count) {
  const std::int32_t offset = next_offset_;
  add_raw_var({std::string(name), static_cast<std::int32_t>(type), offset, count});
  const auto size = static_cast<std::int32_t>(vxf::irsdk_type_size(static_cast<std::uint8_t>(type)));
  next_offset_ += size * std::max(count, 1);
  return offset;
}

// The header starts zeroed, so a shorter name is NUL-terminated. A name of kNameSize bytes or more
// fills the field with no terminator.
void TelemetryImage::add_raw_var(const VarHeaderFields& fields) {
  namespace f = vxf::irsdk_var_field;
  RawHeader raw{};
  store(raw.data() + f::kType, fields.type);
  store(raw.data() + f::kOffset, fields.offset);
  store(raw.data() + f::kCount, fields.count);
  std::memcpy(raw.data() + f::kName, fields.name.data(),
              std::min<std::size_t>(fields.name.size(), f::kNameSize));
  var_headers_.push_back(raw);
}

// Compares up to the first NUL or the full field; the first header with a matching name wins.
const TelemetryImage::RawHeader* TelemetryImage::header_named(std::string_view name) const {
  namespace f = vxf::irsdk_var_field;
  for (const RawHeader& raw : var_headers_) {
    const auto* field = raw.data() + f::kName;
    const auto* end = std::find(field, field + f::kNameSize, std::uint8_t{0});
    const std::string_view stored(reinterpret_cast<const char*>(field),
                                  static_cast<std::size_t>(end - field));
    if (stored == name) {
      return &raw;
    }
  }
  return nullptr;
}

// True only when there is at least one buffer and the write succeeded in each one. The call is
// placed before && so every buffer is tried even after a failure.
bool TelemetryImage::set_value(std::string_view name, double value, std::uint64_t index) {
  bool written = !buffers_.empty();
  for (std::uint64_t b = 0; b < buffers_.size(); ++b) {
    written = set_value_in(b, name, value, index) && written;
  }
  return written;
}

bool TelemetryImage::set_value_in(std::uint64_t buffer, std::string_view name, double value,
                                  std::uint64_t index) {
  namespace f = vxf::irsdk_var_field;
  const RawHeader* raw = header_named(name);
  if (raw == nullptr || buffer >= buffers_.size()) {
    return false;
  }
  std::int32_t type = 0;
  std::int32_t offset = 0;
  std::memcpy(&type, raw->data() + f::kType, sizeof type);
  std::memcpy(&offset, raw->data() + f::kOffset, sizeof offset);
  const std::uint64_t size = type < 0 ? 0 : vxf::irsdk_type_size(static_cast<std::uint8_t>(type));
  if (size == 0 || offset < 0) {
    return false;
  }
  std::vector<std::uint8_t>& bytes = buffers_[buffer];
  // For offset 24, float size 4 and index 2, the element starts at 32.
  const std::uint64_t position = static_cast<std::uint64_t>(offset) + index * size;
  if (position + size > bytes.size()) {
    return false;
  }
  std::uint8_t* at = bytes.data() + position;
  switch (static_cast<vxf::IrsdkType>(type)) {
    case vxf::IrsdkType::kChar:
    case vxf::IrsdkType::kBool:
      // Values outside the target range saturate instead of wrapping.
      store(at, vxf::saturate_cast<std::uint8_t>(value));
      break;
    case vxf::IrsdkType::kInt:
    case vxf::IrsdkType::kBitField:
      store(at, vxf::saturate_cast<std::int32_t>(value));
      break;
    case vxf::IrsdkType::kFloat:
      store(at, vxf::narrow_to_float(value));
      break;
    case vxf::IrsdkType::kDouble:
      store(at, value);
      break;
  }
  return true;
}

// Element i receives values[i]; an empty list returns true.
bool TelemetryImage::set_values(std::string_view name, const std::vector<double>& values) {
  bool written = true;
  for (std::uint64_t i = 0; i < values.size(); ++i) {
    written = set_value(name, values[i], i) && written;
  }
  return written;
}

void TelemetryImage::set_tick(std::uint64_t buffer, std::int32_t tick_count) {
  // at() throws std::out_of_range for a buffer that does not exist.
  ticks_.at(buffer) = tick_count;
}

void TelemetryImage::set_header_field(std::uint64_t offset, std::int32_t value) {
  // Stored and applied only in memory(), in the order given, so a later entry for the same offset
  // wins.
  header_overrides_.emplace_back(offset, value);
}

std::vector<std::uint8_t> TelemetryImage::var_header_block() const {
  std::vector<std::uint8_t> block;
  block.reserve(var_headers_.size() * vxf::kIrsdkVarHeaderSize);
  for (const RawHeader& raw : var_headers_) {
    block.insert(block.end(), raw.begin(), raw.end());
  }
  return block;
}

std::vector<std::uint8_t> TelemetryImage::memory() const {
  namespace h = vxf::irsdk_header_field;
  const std::vector<std::uint8_t> headers = var_header_block();
  const std::uint64_t headers_at = vxf::kIrsdkHeaderSize;
  const std::uint64_t buffers_at = headers_at + headers.size();
  const std::uint64_t length = buffers_.empty() ? 0 : buffers_.front().size();

  // numBuf and bufLen are written from the options as given, not clamped. Descriptors past the
  // laid-out buffers stay zero.
  std::vector<std::uint8_t> image(buffers_at + buffers_.size() * length, 0);
  store_i32(image, h::kVer, 2);
  store_i32(image, h::kStatus, options_.status);
  store_i32(image, h::kTickRate, options_.tick_rate);
  store_i32(image, h::kNumVars, static_cast<std::int32_t>(var_headers_.size()));
  store_i32(image, h::kVarHeaderOffset, static_cast<std::int32_t>(headers_at));
  store_i32(image, h::kNumBuf, options_.num_buf);
  store_i32(image, h::kBufLen, options_.buf_len);
  std::copy(headers.begin(), headers.end(), image.begin() + static_cast<std::ptrdiff_t>(headers_at));
  for (std::uint64_t b = 0; b < buffers_.size(); ++b) {
    const std::uint64_t descriptor = h::kVarBuf + b * vxf::kIrsdkVarBufSize;
    const std::uint64_t at = buffers_at + b * length;
    store_i32(image, descriptor + h::kVarBufTickCount, ticks_[b]);
    store_i32(image, descriptor + h::kVarBufBufOffset, static_cast<std::int32_t>(at));
    std::copy(buffers_[b].begin(), buffers_[b].end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (const auto& [offset, value] : header_overrides_) {
    store_i32(image, offset, value);
  }
  return image;
}

}  // namespace vxtest
