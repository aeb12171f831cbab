/*
 * Counts downloaded bytes and posts a throttled "downloading" report through the loop clock.
 */
#include "updater/cycle/download_progress.hpp"

namespace tolvek {

void DownloadProgress::on_chunk(std::uint64_t length, std::optional<std::uint64_t> total) {
  done_ += length;
  const auto now = clock_.now();
  // done_ grows on every chunk, so the next report that passes the spacing check includes the
  // bytes of any skipped ones.
  if (last_report_ && now - *last_report_ < kProgressSpacing) return;
  last_report_ = now;
  post_({{"state", "downloading"},
         {"done", done_},
         {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)}});
}

}  // namespace tolvek
