// The machine's monitors, in physical pixels of the virtual desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

struct Monitor {
  std::optional<std::string> name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};

class Monitors {
 public:
  virtual ~Monitors() = default;
  virtual Result<std::vector<Monitor>> list() = 0;
};

}  // namespace tolvek
