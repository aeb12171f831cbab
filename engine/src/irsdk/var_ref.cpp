#include "irsdk/var_ref.hpp"

#include <cstring>

#include "numeric/numeric.hpp"

namespace vxf {
namespace {

// The header's name is the bytes of its name field before the first NUL. A
// name that can match has no NUL and is shorter than the field, so it matches
// when the field starts with it and has a NUL right after it.
bool name_matches(ByteView header, std::string_view name) noexcept {
  const std::uint8_t* field = header.data() + irsdk_var_field::kName;
  return field[name.size()] == 0 && std::memcmp(field, name.data(), name.size()) == 0;
}

bool matchable(std::string_view name) noexcept {
  return name.size() < irsdk_var_field::kNameSize && name.find('\0') == std::string_view::npos;
}

template <typename T>
T load(const std::uint8_t* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

}  // namespace

VarRef find_var(ByteView headers, std::uint64_t num_vars, std::string_view name) noexcept {
  namespace f = irsdk_var_field;
  constexpr std::uint64_t name_end = f::kName + f::kNameSize;
  // Only headers whose name field lies wholly inside the block can match.
  const std::uint64_t available =
      headers.size() < name_end ? 0 : (headers.size() - name_end) / kIrsdkVarHeaderSize + 1;
  const std::uint64_t limit = num_vars < available ? num_vars : available;
  if (!matchable(name)) {
    return VarRef{};
  }
  for (std::uint64_t j = 0; j < limit; ++j) {
    const std::uint64_t start = j * kIrsdkVarHeaderSize;
    const ByteView header = headers.subspan(start, name_end);
    if (!name_matches(header, name)) {
      continue;
    }
    const std::int32_t type = load<std::int32_t>(header.data() + f::kType);
    const std::int32_t offset = load<std::int32_t>(header.data() + f::kOffset);
    const std::int32_t count = load<std::int32_t>(header.data() + f::kCount);
    if (static_cast<std::uint32_t>(type) >= kIrsdkTypeCount || offset < 0 || count < 0) {
      continue;
    }
    return VarRef{static_cast<std::uint64_t>(offset), count == 0 ? 1U : static_cast<std::uint64_t>(count),
                  static_cast<std::uint8_t>(type)};
  }
  return VarRef{};
}

std::optional<double> read_var_value(ByteView buffer, const VarRef& var, std::uint64_t index) noexcept {
  const std::uint64_t size = irsdk_type_size(var.var_type);
  if (size == 0 || index >= var.count) {
    return std::nullopt;
  }
  // offset + index x size, refusing anything that would overflow 64 bits.
  // Real offsets and counts are small: only large ones need the division.
  constexpr std::uint64_t small = std::uint64_t{1} << 32;
  constexpr std::uint64_t max = ~std::uint64_t{0};
  if ((index >= small || var.offset >= small) && index > (max - var.offset) / size) {
    return std::nullopt;
  }
  const std::uint64_t position = var.offset + index * size;
  if (position > buffer.size() || buffer.size() - position < size) {
    return std::nullopt;
  }
  const std::uint8_t* at = buffer.data() + position;
  switch (static_cast<IrsdkType>(var.var_type)) {
    case IrsdkType::kChar:
    case IrsdkType::kBool:
      return static_cast<double>(*at);
    case IrsdkType::kInt:
    case IrsdkType::kBitField:
      return static_cast<double>(load<std::int32_t>(at));
    case IrsdkType::kFloat:
      return static_cast<double>(load<float>(at));
    case IrsdkType::kDouble:
      return load<double>(at);
  }
  return std::nullopt;
}

std::uint64_t read_var_samples(ByteView buffer, const VarRef& var, SampleArray& out) noexcept {
  if (var.missing() || var.count == 0) {
    return 0;
  }
  const std::uint64_t wanted = var.count < kMaxSubSamples ? var.count : kMaxSubSamples;
  std::uint64_t read = 0;
  for (; read < wanted; ++read) {
    const std::optional<double> value = read_var_value(buffer, var, read);
    if (!value) {
      break;
    }
    out[read] = narrow_to_float(*value);
  }
  return read;
}

}  // namespace vxf
