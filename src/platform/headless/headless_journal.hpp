// The record of what the headless desktop was asked to do. Without a screen
// the journal is the only trace of the windows, tray and shortcuts: tests
// read it, and the shell can echo it to its error stream.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

class HeadlessJournal {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // A shell that runs for days must not grow with its journal: only the
  // newest lines are kept (the sink still sees every one).
  static constexpr std::size_t kKeptLines = 1000;

  explicit HeadlessJournal(std::size_t kept_lines = kKeptLines) : kept_lines_(kept_lines) {}

  // Records the operation; answers an error when a failure switch matches
  // the start of its line, so a test can make any one operation fail.
  Result<Unit> record(const std::string& line);

  // The failure switches alone, for reads too frequent to journal.
  Result<Unit> check(const std::string& line) const;

  // Operations whose line begins with `prefix` fail until cleared.
  void set_failing(const std::string& prefix, bool failing = true);

  // The newest lines, oldest first.
  std::vector<std::string> lines() const;
  bool contains(const std::string& line) const;
  // Also passes every line to `sink` (after the journal's own lock is released).
  void set_sink(Sink sink);

 private:
  const std::size_t kept_lines_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::vector<std::string> failing_;
  Sink sink_;
};

}  // namespace tolvek
