// Placeholders until the Windows timing lands.
#include "platform/deadline_timer.hpp"
#include "platform/performance_counter.hpp"
#include "platform/thread_cpu_time.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_tuning.hpp"

namespace tolvek {

namespace {
// Reports neither a frequency nor a count, so every caller sees the counter as unreadable.
class NoCounter final : public PerformanceCounter {
 public:
  std::optional<std::int64_t> frequency() const override { return std::nullopt; }
  std::optional<std::int64_t> count() const override { return std::nullopt; }
};
}  // namespace

// No timer object is made; callers get null.
std::unique_ptr<DeadlineTimer> make_deadline_timer() { return nullptr; }
const PerformanceCounter& system_performance_counter() {
  // One shared instance, built on first use.
  static const NoCounter counter;
  return counter;
}
// Each remaining call does nothing and answers zero, false or nothing.
double current_thread_cpu_ms() noexcept { return 0.0; }
void name_current_thread(std::string_view) noexcept {}
bool use_realtime_scheduling() noexcept { return false; }
bool raise_thread_priority() noexcept { return false; }
void use_normal_scheduling() noexcept {}

}  // namespace tolvek
