#include "platform/thread_tuning.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <avrt.h>
#include <mmsystem.h>

#include <new>

namespace tolvek {

namespace {

// The period the force loop turns at; asked for and given back as one value.
constexpr UINT kTimerPeriodMs = 1;

// The multimedia class scheduler's task for low-latency audio, whose
// threads run ahead of ordinary ones without starving the system.
constexpr const wchar_t* kMultimediaTask = L"Pro Audio";

class MultimediaClassScheduling final : public RealtimeScheduling {
 public:
  explicit MultimediaClassScheduling(HANDLE task) : task_(task) {}
  MultimediaClassScheduling(const MultimediaClassScheduling&) = delete;
  MultimediaClassScheduling& operator=(const MultimediaClassScheduling&) = delete;
  ~MultimediaClassScheduling() override { ::AvRevertMmThreadCharacteristics(task_); }

 private:
  HANDLE task_;
};

}  // namespace

bool begin_fine_timer_period() noexcept { return ::timeBeginPeriod(kTimerPeriodMs) == TIMERR_NOERROR; }

void end_fine_timer_period() noexcept { ::timeEndPeriod(kTimerPeriodMs); }

bool keep_timer_period_in_background() noexcept {
  // Without this a process in the background may have its timer period
  // request ignored; only the timer-resolution throttling is switched off.
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
  state.StateMask = 0;
  return ::SetProcessInformation(::GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state) != 0;
}

std::unique_ptr<RealtimeScheduling> use_realtime_scheduling() noexcept {
  DWORD task_index = 0;
  HANDLE task = ::AvSetMmThreadCharacteristicsW(kMultimediaTask, &task_index);
  if (task == nullptr || task == INVALID_HANDLE_VALUE) return nullptr;
  auto granted = std::unique_ptr<RealtimeScheduling>(new (std::nothrow) MultimediaClassScheduling(task));
  if (granted == nullptr) ::AvRevertMmThreadCharacteristics(task);
  return granted;
}

bool raise_thread_priority() noexcept {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST) != 0;
}

}  // namespace tolvek
