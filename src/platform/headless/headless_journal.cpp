/*
 * Keeps the newest lines of a bounded journal and a list of failure prefixes under one mutex.
 * record appends a line and may fail, while check tests the prefixes without appending.
 */
#include "platform/headless/headless_journal.hpp"

#include <algorithm>

namespace tolvek {

Result<Unit> HeadlessJournal::record(const std::string& line) {
  bool fails = false;
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    // The match is on the start of the line: with "tray" failing, "tray show" fails and is kept as
    // "tray show (failed)".
    fails = std::any_of(failing_.begin(), failing_.end(),
                        [&](const std::string& prefix) { return line.rfind(prefix, 0) == 0; });
    lines_.push_back(fails ? line + " (failed)" : line);
    while (lines_.size() > kept_lines_) lines_.pop_front();
    sink = sink_;
  }
  if (sink) sink(fails ? line + " (failed)" : line);
  if (fails) return Failure{"switched to fail: " + line};
  return Unit{};
}

Result<Unit> HeadlessJournal::check(const std::string& line) const {
  std::lock_guard lock(mutex_);
  for (const auto& prefix : failing_) {
    if (line.rfind(prefix, 0) == 0) return Failure{"switched to fail: " + line};
  }
  return Unit{};
}

void HeadlessJournal::set_failing(const std::string& prefix, bool failing) {
  std::lock_guard lock(mutex_);
  // The prefix is erased first so it is listed at most once, and a single clear undoes any number
  // of sets.
  std::erase(failing_, prefix);
  if (failing) failing_.push_back(prefix);
}

std::vector<std::string> HeadlessJournal::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

bool HeadlessJournal::contains(const std::string& line) const {
  std::lock_guard lock(mutex_);
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

void HeadlessJournal::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

}  // namespace tolvek
