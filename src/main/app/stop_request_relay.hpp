// Stop requests from the system (Ctrl+C, a service stop), taken from the
// process's first moment, before there is an application to answer them.
#pragma once

#include <functional>
#include <mutex>

namespace tolvek {

class StopRequestRelay {
 public:
  // A request from the system; from any thread. Kept until there is a target.
  void request();
  // From now on every request goes to `target`; the kept ones go first, in
  // the order they came.
  void hand_to(std::function<void()> target);

 private:
  std::mutex mutex_;
  std::function<void()> target_;
  int kept_ = 0;
};

}  // namespace tolvek
