// Undo actions gathered while something is set up, run in reverse order
// when the owner goes out of scope: after a failed set-up, at the normal
// end and when a failure unwinds past it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace tolvek::vx {

class UndoSteps {
 public:
  UndoSteps() = default;
  UndoSteps(const UndoSteps&) = delete;
  UndoSteps& operator=(const UndoSteps&) = delete;
  ~UndoSteps() { run(); }

  void push(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // Runs every step not yet run, newest first. A failing step does not keep
  // the older ones from running.
  void run() noexcept {
    while (!steps_.empty()) {
      std::function<void()> step = std::move(steps_.back());
      steps_.pop_back();
      try {
        step();
      } catch (...) {
      }
    }
  }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace tolvek::vx
