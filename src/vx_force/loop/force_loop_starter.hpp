// How the control thread starts a force loop; tests put their own in.
#pragma once

#include <functional>
#include <memory>

#include "base/result.hpp"
#include "vx_force/shared/vx_shared.hpp"

namespace tolvek::vx {

class ForceLoopStarter {
 public:
  virtual ~ForceLoopStarter() = default;
  // Starts a detached loop thread on `shared`; the system's error text when
  // it cannot. The thread clears `shared.active` as its very last act.
  virtual Result<Unit> start(std::shared_ptr<VxShared> shared) = 0;
};

using ForceLoopBody = std::function<void(const std::shared_ptr<VxShared>&)>;

// Runs `body` on a new detached thread named "vx-force" with the default
// stack size. A failure escaping the body is logged as a panic.
class ThreadForceLoopStarter final : public ForceLoopStarter {
 public:
  explicit ThreadForceLoopStarter(ForceLoopBody body) : body_(std::move(body)) {}
  Result<Unit> start(std::shared_ptr<VxShared> shared) override;

 private:
  ForceLoopBody body_;
};

}  // namespace tolvek::vx
