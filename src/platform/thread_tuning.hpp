// Scheduling of the calling thread; every call may fail and the caller
// carries on at normal priority.
#pragma once

namespace tolvek {

// Real-time scheduling for a loop that must turn every millisecond; false
// when the system refuses (missing rights, no such policy).
bool use_realtime_scheduling() noexcept;

// The highest ordinary priority; false when the system refuses.
bool raise_thread_priority() noexcept;

// Back to ordinary scheduling after `use_realtime_scheduling`.
void use_normal_scheduling() noexcept;

}  // namespace tolvek
