// The "downloading" reports of one download: the first chunk, then at most
// one every 250 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/loop_clock.hpp"

namespace tolvek {

inline constexpr std::chrono::milliseconds kProgressSpacing{250};

class DownloadProgress {
 public:
  using Post = std::function<void(const nlohmann::json& report)>;
  DownloadProgress(LoopClock& clock, Post post) : clock_(clock), post_(std::move(post)) {}

  // Called for each chunk before it is kept.
  void on_chunk(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  LoopClock& clock_;
  Post post_;
  std::uint64_t done_ = 0;
  std::optional<LoopClock::Instant> last_report_;
};

}  // namespace tolvek
