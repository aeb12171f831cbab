#include "updater/transfer/transfer_meter.hpp"

#include <algorithm>
#include <cstdint>

namespace tolvek {
namespace {

// Only the last count seen in each slice of the window is kept, so the notes
// stay few however often the transfer reports. A window that begins inside a
// slice takes the count from before that slice: it may stretch back by at
// most one slice, never shrink.
constexpr int kSlicesPerWindow = 64;

}  // namespace

TransferMeter::TransferMeter(const HttpsLimits& limits, Clock::time_point start)
    : max_bytes_(limits.max_bytes),
      max_arrival_(std::min(limits.max_bytes, UINT64_MAX - kHeaderAllowance) + kHeaderAllowance),
      window_(limits.min_rate_window),
      min_bytes_per_window_(window_.count() > 0 ? limits.min_bytes_per_second *
                                                      static_cast<std::uint64_t>(window_.count()) / 1000
                                                : 0),
      start_(start),
      slice_(std::max<Clock::duration>(window_ / kSlicesPerWindow, std::chrono::milliseconds(1))),
      last_{start, 0},
      samples_{last_} {}

TransferMeter::Verdict TransferMeter::on_progress(Clock::time_point now, std::uint64_t request_bytes) {
  // A count below the last one belongs to the next request of a redirect
  // chain; what the last request brought has been counted already.
  if (request_bytes < request_bytes_) request_bytes_ = 0;
  received_ += request_bytes - request_bytes_;
  request_bytes_ = request_bytes;
  if (too_large()) return Verdict::too_large;
  if (too_slow(now)) return Verdict::too_slow;
  return Verdict::within_limits;
}

TransferMeter::Verdict TransferMeter::on_arrival(std::uint64_t bytes) {
  arrived_ += bytes;
  return too_large() ? Verdict::too_large : Verdict::within_limits;
}

TransferMeter::Verdict TransferMeter::on_header_line(std::uint64_t bytes) {
  header_lines_ += bytes;
  return too_large() ? Verdict::too_large : Verdict::within_limits;
}

bool TransferMeter::too_large() const {
  return received_ > max_bytes_ || arrived_ > max_arrival_ || header_lines_ > kHeaderAllowance;
}

bool TransferMeter::too_slow(Clock::time_point now) {
  if (min_bytes_per_window_ == 0) return false;
  // Nothing came between the last report and this one's bytes, so the
  // window that ends just before them is the leanest that has passed.
  const std::uint64_t before_now = last_.received;
  // A slice's last count is noted once the next one has begun.
  if (slice_of(now) != slice_of(last_.at)) samples_.push_back(last_);
  last_ = {now, received_};
  if (now - start_ < window_) return false;
  // The count before the window began: the last note taken before it.
  const auto window_start = now - window_;
  while (samples_.size() > 1 && samples_[1].at < window_start) samples_.pop_front();
  return before_now - samples_.front().received < min_bytes_per_window_;
}

std::string too_slow_text(std::uint64_t min_bytes, std::chrono::milliseconds window) {
  const auto count = window.count();
  const std::string span =
      count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
  return "less than " + std::to_string(min_bytes) + " bytes in the last " + span;
}

}  // namespace tolvek
