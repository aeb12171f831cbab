// What one transfer has received, counted by the updater itself rather than
// left to libcurl's own rules, which a hostile server can get round: libcurl
// reads and drops the body of a redirect it follows without handing it to
// anyone, drops chunk extensions of any length unseen, keeps trailers without
// end, and its lowest-rate rule looks at a short moving average, so short
// bursts keep a crawling transfer alive. Here every byte of every answer
// counts toward the size limit, and the lowest rate must hold in every window
// of its length.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "updater/transfer/https_get.hpp"

namespace tolvek {

class TransferMeter {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { within_limits, too_large, too_slow };

  TransferMeter(const HttpsLimits& limits, Clock::time_point start);

  // `request_bytes` is the body the current request's answer has brought so
  // far; it starts again at zero with each request of a redirect chain.
  Verdict on_progress(Clock::time_point now, std::uint64_t request_bytes);
  // Bytes as they come from the server, before any decoding: status lines,
  // headers, chunk framing and extensions, trailers and bodies.
  Verdict on_arrival(std::uint64_t bytes);
  // A status line, header or trailer line that libcurl keeps.
  Verdict on_header_line(std::uint64_t bytes);

  std::uint64_t received() const { return received_; }
  // The least a window must bring; zero for no such rule.
  std::uint64_t min_bytes_per_window() const { return min_bytes_per_window_; }

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t received;
  };
  // Whether the bodies, everything that arrived, or the header lines passed
  // their limit.
  bool too_large() const;
  bool too_slow(Clock::time_point now);
  Clock::duration::rep slice_of(Clock::time_point at) const { return (at - start_) / slice_; }

  std::uint64_t max_bytes_;
  std::uint64_t max_arrival_;
  std::chrono::milliseconds window_;
  std::uint64_t min_bytes_per_window_;
  Clock::time_point start_;
  // The window is looked at in slices; see the .cpp.
  Clock::duration slice_;
  std::uint64_t received_ = 0;
  std::uint64_t request_bytes_ = 0;
  std::uint64_t arrived_ = 0;
  std::uint64_t header_lines_ = 0;
  // The last count seen, and the last one seen in each slice from the one
  // before the window on, oldest first; each count is the one after the
  // bytes that came at its time.
  Sample last_;
  std::deque<Sample> samples_;
};

// "less than N bytes in the last W", for the error text of a transfer cut off.
std::string too_slow_text(std::uint64_t min_bytes, std::chrono::milliseconds window);

}  // namespace tolvek
