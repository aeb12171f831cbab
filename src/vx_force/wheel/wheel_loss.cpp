/*
 * Applies the wheel-loss rule. on_wheel_lost releases the wheel and does not count a loss that
 * happens during a begun preview or within 3 s after one. EventTimes keeps counted events inside a
 * 60 s window, and their number decides whether the loop ends or retakes the wheel after 2 s.
 */
#include "vx_force/wheel/wheel_loss.hpp"

#include "base/log.hpp"
#include "vx_force/wheel/take_wheel.hpp"

namespace tolvek::vx {

std::size_t EventTimes::add(double now_ms) {
  while (!times_.empty() && !(now_ms - times_.front() < kWindowMs)) times_.pop_front();
  const std::size_t before = times_.size();
  times_.push_back(now_ms);
  return before;
}

WheelLoss on_wheel_lost(VxShared& shared, std::optional<FfbDevice>& wheel, EventTimes& events, double now_ms,
                        const PreviewNearby& preview, std::string message) {
  release_wheel(shared, wheel);
  WheelLoss loss;
  loss.message = std::move(message);
  const bool near_preview =
      preview.begun_and_present ||
      (preview.last_begun_end_ms && now_ms - *preview.last_begun_end_ms < kPreviewGraceMs);
  loss.counted = !near_preview;
  // With three events already in the window, this fourth one ends the loop.
  if (loss.counted && events.add(now_ms) >= EventTimes::kEventsBeforeEnd) {
    loss.ends_loop = true;
    return loss;
  }
  log_line("ZU Viziz: wheel lost (" + loss.message + "); taking it again");
  loss.next_take_ms = now_ms + kTakeIntervalMs;
  return loss;
}

}  // namespace tolvek::vx
