// What the GTK desktop did, as "[gtk] ..." lines on the error stream, for the
// tests that watch a real shell from outside (pages loaded, page titles,
// shortcut presses). Off unless TOLVEK_GTK_TRACE is "1".
#pragma once

#include <string>

namespace tolvek {

class DesktopTrace {
 public:
  // Reads the switch from the environment.
  static DesktopTrace from_environment();

  void operator()(const std::string& line) const;
  // Whether lines are written: some need work of their own to be told.
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace tolvek
