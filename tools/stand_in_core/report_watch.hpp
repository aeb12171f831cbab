// Picks the force-feedback reports worth showing: the shell posts one every
// second, five a second while its loop runs, too many to print them all.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace stand_in {

class ReportWatch {
 public:
  static constexpr std::chrono::seconds kQuietFor{5};

  // The body to show, when its report's state differs from the last one
  // shown or the last one was shown 5 s ago or more; numbered in arrival order.
  std::optional<std::string> take(const std::string& body);

 private:
  std::mutex mutex_;
  std::uint64_t received_ = 0;
  std::optional<std::string> last_state_;
  std::chrono::steady_clock::time_point last_shown_{};
};

}  // namespace stand_in
