// Layout of the simulator's telemetry memory, as far as the engine reads it.
//
// All multi-byte fields are little-endian and may sit at unaligned offsets,
// so every field is read with memcpy through the bounds-checked helpers here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vxf {

using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint64_t kIrsdkHeaderSize = 112;
inline constexpr std::uint64_t kIrsdkVarHeaderSize = 144;
inline constexpr std::uint64_t kIrsdkMaxBuffers = 4;
inline constexpr std::uint64_t kIrsdkVarBufSize = 16;

// Byte offsets inside the 112-byte header.
namespace irsdk_header_field {
inline constexpr std::uint64_t kVer = 0;
inline constexpr std::uint64_t kStatus = 4;
inline constexpr std::uint64_t kTickRate = 8;
inline constexpr std::uint64_t kSessionInfoUpdate = 12;
inline constexpr std::uint64_t kSessionInfoLen = 16;
inline constexpr std::uint64_t kSessionInfoOffset = 20;
inline constexpr std::uint64_t kNumVars = 24;
inline constexpr std::uint64_t kVarHeaderOffset = 28;
inline constexpr std::uint64_t kNumBuf = 32;
inline constexpr std::uint64_t kBufLen = 36;
inline constexpr std::uint64_t kVarBuf = 48;
// Inside one 16-byte buffer descriptor.
inline constexpr std::uint64_t kVarBufTickCount = 0;
inline constexpr std::uint64_t kVarBufBufOffset = 4;
}  // namespace irsdk_header_field

// Byte offsets inside one 144-byte variable header.
namespace irsdk_var_field {
inline constexpr std::uint64_t kType = 0;
inline constexpr std::uint64_t kOffset = 4;
inline constexpr std::uint64_t kCount = 8;
inline constexpr std::uint64_t kCountAsTime = 12;
inline constexpr std::uint64_t kName = 16;
inline constexpr std::uint64_t kNameSize = 32;
inline constexpr std::uint64_t kDesc = 48;
inline constexpr std::uint64_t kDescSize = 64;
inline constexpr std::uint64_t kUnit = 112;
inline constexpr std::uint64_t kUnitSize = 32;
}  // namespace irsdk_var_field

// Value type codes of a variable header; 6 and above are unusable.
enum class IrsdkType : std::uint8_t {
  kChar = 0,
  kBool = 1,
  kInt = 2,
  kBitField = 3,
  kFloat = 4,
  kDouble = 5,
};
inline constexpr std::uint32_t kIrsdkTypeCount = 6;

// Element size in bytes of a type code 0..5; 0 for anything else.
constexpr std::uint64_t irsdk_type_size(std::uint8_t type) noexcept {
  constexpr std::array<std::uint64_t, kIrsdkTypeCount> sizes{1, 1, 4, 4, 4, 8};
  return type < kIrsdkTypeCount ? sizes[type] : 0;
}

// One buffer descriptor; a negative bufOffset is already read as 0.
struct IrsdkVarBuf {
  std::int32_t tick_count = 0;
  std::uint64_t buf_offset = 0;
};

// The header fields the system reads.
struct IrsdkHeader {
  std::int32_t ver = 0;
  std::int32_t status = 0;
  std::int32_t tick_rate = 0;
  std::int32_t num_vars = 0;
  std::int32_t var_header_offset = 0;
  std::int32_t num_buf = 0;
  std::int32_t buf_len = 0;
  std::array<IrsdkVarBuf, kIrsdkMaxBuffers> var_buf{};
};

// Reads a little-endian i32 at `offset`; absent when it does not lie wholly inside `bytes`.
std::optional<std::int32_t> read_i32_le(ByteView bytes, std::uint64_t offset) noexcept;

// Reads the header from the start of `bytes`. Absent when fewer than 112
// bytes are given or numVars, varHeaderOffset, numBuf or bufLen is negative.
std::optional<IrsdkHeader> read_irsdk_header(ByteView bytes) noexcept;

// Bit 0 of status: the simulator is connected.
constexpr bool irsdk_connected(const IrsdkHeader& header) noexcept { return (header.status & 1) != 0; }

// Number of buffer descriptors in use: min(numBuf, 4), 0 for a negative count.
std::uint64_t irsdk_buffers_used(const IrsdkHeader& header) noexcept;

// Index of the buffer with the largest tickCount among those in use; a later
// buffer wins a tie. Absent when no buffer is in use.
std::optional<std::uint64_t> newest_buffer(const IrsdkHeader& header) noexcept;

}  // namespace vxf
