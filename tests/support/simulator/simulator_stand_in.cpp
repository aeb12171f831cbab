/*
 * Plays the simulator's writer side over named shared memory and a signal event, and builds
 * mapping images from recordings. All reads and writes of the header go through raw 32-bit fields
 * at fixed offsets, so tests can store broken values and still read them back. publish and
 * overwrite_newest go through write_tick, which copies the data, applies overrides and then sets
 * the tick count. last_tick_ only grows, so every tick handed out is above any seen before.
 */
#include "support/simulator/simulator_stand_in.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "irsdk/irsdk.hpp"

namespace vxtest {

namespace {

namespace h = vxf::irsdk_header_field;

// Writes only when all four bytes fit, so a header offset past the memory end is ignored rather
// than written out of range.
void put_i32(std::span<std::uint8_t> bytes, std::uint64_t offset, std::int32_t value) {
  if (offset <= bytes.size() && bytes.size() - offset >= sizeof value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }
}

// Bytes that fall outside the span read as 0.
std::int32_t get_i32(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return vxf::read_i32_le(bytes, offset).value_or(0);
}

// Stores `value` as the type code says, like the simulator would.
void put_value(std::span<std::uint8_t> bytes, std::uint64_t at, std::uint8_t type, double value) {
  // A type code without a size stores nothing, and neither does a value that would end past the
  // memory.
  const std::uint64_t size = vxf::irsdk_type_size(type);
  if (size == 0 || at > bytes.size() || bytes.size() - at < size) return;
  std::uint8_t* out = bytes.data() + at;
  // One-byte types keep the truncated value, so 1.0 stores 1; float narrows the double before
  // storing it.
  switch (static_cast<vxf::IrsdkType>(type)) {
    case vxf::IrsdkType::kChar:
    case vxf::IrsdkType::kBool:
      *out = static_cast<std::uint8_t>(value);
      break;
    case vxf::IrsdkType::kInt:
    case vxf::IrsdkType::kBitField: {
      const auto stored = static_cast<std::int32_t>(value);
      std::memcpy(out, &stored, sizeof stored);
      break;
    }
    case vxf::IrsdkType::kFloat: {
      const auto stored = static_cast<float>(value);
      std::memcpy(out, &stored, sizeof stored);
      break;
    }
    case vxf::IrsdkType::kDouble:
      std::memcpy(out, &value, sizeof value);
      break;
  }
}

}  // namespace

std::unique_ptr<SimulatorStandIn> SimulatorStandIn::start(tolvek::SharedObjects& objects,
                                                          const tolvek::vx::IrsdkNames& names,
                                                          std::span<const std::uint8_t> image,
                                                          std::uint64_t room) {
  // The memory is the larger of the image and `room`, e.g. a 1000-byte image with room 4096 gets
  // 4096 bytes.
  auto memory = objects.create_memory(names.memory, std::max<std::uint64_t>(image.size(), room));
  if (!memory) return nullptr;
  auto event = objects.create_event(names.event);
  if (!event) return nullptr;
  std::copy(image.begin(), image.end(), memory->bytes().begin());
  std::unique_ptr<SimulatorStandIn> stand_in(new SimulatorStandIn(std::move(memory), std::move(event)));
  const vxf::IrsdkHeader header = stand_in->header();
  // Starts last_tick_ at the largest tick count among the used buffers. With counts 5, 6 and 7,
  // the first publish gives tick 8.
  for (std::uint64_t b = 0; b < vxf::irsdk_buffers_used(header); ++b) {
    stand_in->last_tick_ = std::max(stand_in->last_tick_, header.var_buf[b].tick_count);
  }
  return stand_in;
}

SimulatorStandIn::SimulatorStandIn(std::unique_ptr<tolvek::SharedMemoryWriter> memory,
                                   std::unique_ptr<tolvek::SharedEventSignal> event)
    : memory_(std::move(memory)), event_(std::move(event)) {}

std::span<const std::uint8_t> SimulatorStandIn::memory() const { return memory_->bytes(); }

// Every descriptor up to kIrsdkMaxBuffers is read, whatever numBuf says. A negative buffer offset
// reads as 0.
vxf::IrsdkHeader SimulatorStandIn::header() const {
  // Read field by field: a deliberately broken header must still be shown.
  const auto bytes = memory();
  vxf::IrsdkHeader header;
  header.ver = get_i32(bytes, h::kVer);
  header.status = get_i32(bytes, h::kStatus);
  header.tick_rate = get_i32(bytes, h::kTickRate);
  header.num_vars = get_i32(bytes, h::kNumVars);
  header.var_header_offset = get_i32(bytes, h::kVarHeaderOffset);
  header.num_buf = get_i32(bytes, h::kNumBuf);
  header.buf_len = get_i32(bytes, h::kBufLen);
  for (std::uint64_t b = 0; b < vxf::kIrsdkMaxBuffers; ++b) {
    const std::uint64_t at = h::kVarBuf + b * vxf::kIrsdkVarBufSize;
    header.var_buf[b].tick_count = get_i32(bytes, at + h::kVarBufTickCount);
    header.var_buf[b].buf_offset =
        static_cast<std::uint64_t>(std::max(get_i32(bytes, at + h::kVarBufBufOffset), 0));
  }
  return header;
}

void SimulatorStandIn::set_header_field(std::uint64_t offset, std::int32_t value) {
  put_i32(memory_->bytes(), offset, value);
}

// A lower tick count is stored but does not lower last_tick_, so later publishes stay above the
// highest count ever set.
void SimulatorStandIn::set_tick(std::uint64_t buffer, std::int32_t tick_count) {
  set_header_field(h::kVarBuf + buffer * vxf::kIrsdkVarBufSize + h::kVarBufTickCount, tick_count);
  last_tick_ = std::max(last_tick_, tick_count);
}

void SimulatorStandIn::set_buffer_offset(std::uint64_t buffer, std::int32_t offset) {
  set_header_field(h::kVarBuf + buffer * vxf::kIrsdkVarBufSize + h::kVarBufBufOffset, offset);
}

// memmove is used because the old and new blocks may overlap. If either block would run past the
// memory end, nothing moves and the header keeps its offset.
void SimulatorStandIn::move_var_headers(std::uint64_t offset) {
  const vxf::IrsdkHeader now = header();
  const auto from = static_cast<std::uint64_t>(now.var_header_offset);
  const auto length = static_cast<std::uint64_t>(now.num_vars) * vxf::kIrsdkVarHeaderSize;
  auto bytes = memory_->bytes();
  if (from + length > bytes.size() || offset + length > bytes.size()) return;
  std::memmove(bytes.data() + offset, bytes.data() + from, length);
  set_header_field(h::kVarHeaderOffset, static_cast<std::int32_t>(offset));
}

void SimulatorStandIn::set_override(const std::string& name, double value) { overrides_[name] = value; }

// Looks each override up in the variable headers as they stand now, so moved headers are still
// found. Names that are not present are skipped. Only a variable's first element is written.
void SimulatorStandIn::apply_overrides(std::uint64_t buffer) {
  const vxf::IrsdkHeader now = header();
  const auto from = static_cast<std::uint64_t>(std::max(now.var_header_offset, 0));
  const auto count = static_cast<std::uint64_t>(std::max(now.num_vars, 0));
  auto bytes = memory_->bytes();
  if (from > bytes.size()) return;
  const vxf::ByteView headers = vxf::ByteView(bytes).subspan(from);
  for (const auto& [name, value] : overrides_) {
    const vxf::VarRef var = vxf::find_var(headers, count, name);
    if (var.missing()) continue;
    put_value(bytes, now.var_buf[buffer].buf_offset + var.offset, var.var_type, value);
  }
}

// `buffer` indexes the header's descriptors. With bufLen 64, 40 bytes of data are copied and 24
// zeroed; 100 bytes are cut to 64. Overrides come after the data so they win over it. When the
// buffer lies outside the memory, nothing is written but the tick is still set.
void SimulatorStandIn::write_tick(std::uint64_t buffer, std::span<const std::uint8_t> data,
                                  std::int32_t tick) {
  const vxf::IrsdkHeader now = header();
  auto bytes = memory_->bytes();
  const std::uint64_t at = now.var_buf[buffer].buf_offset;
  const auto length = static_cast<std::uint64_t>(std::max(now.buf_len, 0));
  if (at <= bytes.size() && bytes.size() - at >= length) {
    const std::uint64_t copied = std::min<std::uint64_t>(length, data.size());
    if (copied > 0) std::memcpy(bytes.data() + at, data.data(), copied);
    std::memset(bytes.data() + at + copied, 0, length - copied);
    apply_overrides(buffer);
  }
  set_tick(buffer, tick);
}

// With no usable buffer, nothing is written or signalled and the last tick is returned. Otherwise
// the buffer after the newest is used, wrapping around: with 3 used and buffer 2 newest, buffer 0
// is written. If there is no newest buffer, index 0 counts as newest.
std::int32_t SimulatorStandIn::publish(std::span<const std::uint8_t> data) {
  const vxf::IrsdkHeader now = header();
  const std::uint64_t used = vxf::irsdk_buffers_used(now);
  if (used == 0) return last_tick_;
  const std::uint64_t newest = vxf::newest_buffer(now).value_or(0);
  const std::int32_t tick = last_tick_ + 1;
  write_tick((newest + 1) % used, data, tick);
  signal();
  return tick;
}

// Same tick numbering as publish, but the newest buffer is rewritten and no signal is sent.
std::int32_t SimulatorStandIn::overwrite_newest(std::span<const std::uint8_t> data) {
  const std::int32_t tick = last_tick_ + 1;
  write_tick(vxf::newest_buffer(header()).value_or(0), data, tick);
  return tick;
}

void SimulatorStandIn::signal() { event_->signal(); }

std::vector<std::uint8_t> image_of(const Recording& recording, std::int32_t buffers) {
  return image_of(recording, buffers, {});
}

std::vector<std::uint8_t> image_of(const Recording& recording, std::int32_t buffers,
                                   const std::vector<std::string>& flags) {
  const vxf::IrsdkHeader& source = recording.header();
  const vxf::ByteView recorded = recording.var_headers();
  std::vector<std::uint8_t> headers(recorded.begin(), recorded.end());
  std::int32_t buf_len = source.buf_len;
  for (const std::string& flag : flags) {
    // A flag the recording already declares is left as it is; only missing names get a header.
    const vxf::VarRef found = vxf::find_var(headers, headers.size() / vxf::kIrsdkVarHeaderSize, flag);
    if (!found.missing()) continue;
    // The zeroed header keeps the name NUL-terminated, because at most kNameSize - 1 bytes are
    // copied. Each flag is a one-element bool at the current end of the buffer. With bufLen 1000,
    // two flags land at 1000 and 1004, and bufLen becomes 1008.
    std::array<std::uint8_t, vxf::kIrsdkVarHeaderSize> header{};
    put_i32(header, vxf::irsdk_var_field::kType, static_cast<std::int32_t>(vxf::IrsdkType::kBool));
    put_i32(header, vxf::irsdk_var_field::kOffset, buf_len);
    put_i32(header, vxf::irsdk_var_field::kCount, 1);
    std::copy_n(flag.begin(), std::min<std::size_t>(flag.size(), vxf::irsdk_var_field::kNameSize - 1),
                header.begin() + vxf::irsdk_var_field::kName);
    headers.insert(headers.end(), header.begin(), header.end());
    buf_len += 4;  // one byte, keeping the buffer a whole number of words
  }
  const std::uint64_t headers_at = vxf::kIrsdkHeaderSize;
  const std::uint64_t buffers_at = headers_at + headers.size();
  const auto length = static_cast<std::uint64_t>(buf_len);
  // At most four buffers are laid out, but numBuf is written as given below. So buffers = 6 gives
  // a header that claims 6 while only 4 exist.
  const auto count = static_cast<std::uint64_t>(std::clamp<std::int32_t>(buffers, 0, 4));

  std::vector<std::uint8_t> image(buffers_at + count * length, 0);
  // The recording's header supplies the fields not rewritten below, such as ver and tickRate.
  std::copy_n(recording.bytes().begin(), vxf::kIrsdkHeaderSize, image.begin());
  std::copy(headers.begin(), headers.end(), image.begin() + static_cast<std::ptrdiff_t>(headers_at));
  put_i32(image, h::kStatus, 1);
  put_i32(image, h::kNumVars, static_cast<std::int32_t>(headers.size() / vxf::kIrsdkVarHeaderSize));
  put_i32(image, h::kVarHeaderOffset, static_cast<std::int32_t>(headers_at));
  put_i32(image, h::kNumBuf, buffers);
  put_i32(image, h::kBufLen, buf_len);
  // Every descriptor gets tick count 0; descriptors beyond the laid-out buffers get offset 0.
  for (std::uint64_t b = 0; b < vxf::kIrsdkMaxBuffers; ++b) {
    const std::uint64_t at = h::kVarBuf + b * vxf::kIrsdkVarBufSize;
    put_i32(image, at + h::kVarBufTickCount, 0);
    put_i32(image, at + h::kVarBufBufOffset,
            b < count ? static_cast<std::int32_t>(buffers_at + b * length) : 0);
  }
  return image;
}

std::vector<std::vector<std::uint8_t>> recorded_buffers(const Recording& recording) {
  std::vector<std::vector<std::uint8_t>> ticks;
  // Whole records from varBuf[0]'s offset are taken whenever any exist; only a file with none
  // falls back to the descriptors.
  for (std::uint64_t i = 0; i < recording.disk_record_count(); ++i) {
    const vxf::ByteView record = recording.disk_record(i);
    ticks.emplace_back(record.begin(), record.end());
  }
  if (!ticks.empty()) return ticks;
  const vxf::IrsdkHeader& header = recording.header();
  std::vector<std::pair<std::int32_t, std::uint64_t>> order;
  for (std::uint64_t b = 0; b < vxf::irsdk_buffers_used(header); ++b) {
    order.emplace_back(header.var_buf[b].tick_count, b);
  }
  // Sorting the (tick, index) pairs orders the buffers by tick count, with equal counts by index.
  // A buffer lying outside the file still adds an empty vector.
  std::sort(order.begin(), order.end());
  for (const auto& [tick, b] : order) {
    const vxf::ByteView buffer = recording.live_buffer(b);
    ticks.emplace_back(buffer.begin(), buffer.end());
  }
  return ticks;
}

}  // namespace vxtest
