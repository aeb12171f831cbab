/*
 * Parses the fixed telemetry header out of a byte copy and picks the newest data buffer.
 * read_i32_le is the bounds-checked reader every field goes through. read_irsdk_header rejects
 * short input and negative counts and turns non-positive buffer offsets into 0. irsdk_buffers_used
 * and newest_buffer then work only from the parsed header.
 */
#include "irsdk/layout.hpp"

#include <bit>
#include <cstring>

namespace vxf {

// memcpy yields host byte order, so the little-endian data only reads correctly on a little-endian
// host.
static_assert(std::endian::native == std::endian::little, "telemetry is read in host byte order");

std::optional<std::int32_t> read_i32_le(ByteView bytes, std::uint64_t offset) noexcept {
  constexpr std::uint64_t width = sizeof(std::int32_t);
  // The check is split into two comparisons so that offset plus width cannot overflow. For
  // example, 112 bytes at offset 110 leave 2 bytes, fewer than 4, so the result is absent.
  if (offset > bytes.size() || bytes.size() - offset < width) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, width);
  return value;
}

std::optional<IrsdkHeader> read_irsdk_header(ByteView bytes) noexcept {
  namespace f = irsdk_header_field;
  if (bytes.size() < kIrsdkHeaderSize) {
    return std::nullopt;
  }
  // The size check above covers every field read here.
  IrsdkHeader header;
  header.ver = *read_i32_le(bytes, f::kVer);
  header.status = *read_i32_le(bytes, f::kStatus);
  header.tick_rate = *read_i32_le(bytes, f::kTickRate);
  header.num_vars = *read_i32_le(bytes, f::kNumVars);
  header.var_header_offset = *read_i32_le(bytes, f::kVarHeaderOffset);
  header.num_buf = *read_i32_le(bytes, f::kNumBuf);
  header.buf_len = *read_i32_le(bytes, f::kBufLen);
  // Rejecting negatives here lets later code cast these counts to unsigned without wrapping.
  if (header.num_vars < 0 || header.var_header_offset < 0 || header.num_buf < 0 || header.buf_len < 0) {
    return std::nullopt;
  }
  // All four descriptors are read whatever numBuf says. The last one spans bytes 96..111 (48 + 3 ×
  // 16), ending exactly at the 112-byte header size.
  for (std::uint64_t i = 0; i < kIrsdkMaxBuffers; ++i) {
    const std::uint64_t base = f::kVarBuf + i * kIrsdkVarBufSize;
    header.var_buf[i].tick_count = *read_i32_le(bytes, base + f::kVarBufTickCount);
    const std::int32_t offset = *read_i32_le(bytes, base + f::kVarBufBufOffset);
    // An offset of 0 or below is stored as 0.
    header.var_buf[i].buf_offset = offset < 1 ? 0 : static_cast<std::uint64_t>(offset);
  }
  return header;
}

std::uint64_t irsdk_buffers_used(const IrsdkHeader& header) noexcept {
  if (header.num_buf <= 0) {
    return 0;
  }
  const auto count = static_cast<std::uint64_t>(header.num_buf);
  // Clamped so that indexing var_buf never goes past its four entries.
  return count < kIrsdkMaxBuffers ? count : kIrsdkMaxBuffers;
}

std::optional<std::uint64_t> newest_buffer(const IrsdkHeader& header) noexcept {
  const std::uint64_t used = irsdk_buffers_used(header);
  if (used == 0) {
    return std::nullopt;
  }
  std::uint64_t newest = 0;
  for (std::uint64_t i = 1; i < used; ++i) {
    // With >= a tie goes to the later buffer. For example, tick counts 10, 12, 12 give index 2.
    // The counts are compared as signed values.
    if (header.var_buf[i].tick_count >= header.var_buf[newest].tick_count) {
      newest = i;
    }
  }
  return newest;
}

}  // namespace vxf
