// The record of what the headless desktop was asked to do. Without a screen
// the journal is the only trace of the windows, tray and shortcuts: tests
// read it, and the shell can echo it to its error stream.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/web_windows.hpp"

namespace tolvek {

class HeadlessJournal {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // Records the operation; answers an error when a failure switch matches
  // the start of its line, so a test can make any one operation fail.
  OpError record(const std::string& line);

  // The failure switches alone, for reads too frequent to journal.
  OpError check(const std::string& line) const;

  // Operations whose line begins with `prefix` fail until cleared.
  void set_failing(const std::string& prefix, bool failing = true);

  std::vector<std::string> lines() const;
  bool contains(const std::string& line) const;
  // Also passes every line to `sink` (after the journal's own lock is released).
  void set_sink(Sink sink);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> failing_;
  Sink sink_;
};

}  // namespace tolvek
