// What a loop that must turn every millisecond asks of the system: a fine
// timer period for the process, that period kept while in the background,
// and real-time scheduling (or at least a raised priority) for its thread.
// Every request may be refused; the caller then carries on as it can.
#pragma once

#include <memory>

namespace tolvek {

// Asks for a 1 ms period of the system's timers; true when granted, and it
// must then be given back with `end_fine_timer_period`. False, asking
// nothing, where the system's timers are always that fine.
bool begin_fine_timer_period() noexcept;
void end_fine_timer_period() noexcept;

// Keeps the process's timer period honoured while it runs in the
// background; true when the system took the request, and nothing needs
// undoing either way.
bool keep_timer_period_in_background() noexcept;

// Real-time scheduling of the thread that asked for it, held until this is
// destroyed, which must happen on that same thread.
class RealtimeScheduling {
 public:
  virtual ~RealtimeScheduling() = default;
};

// The system's real-time scheduling for the calling thread (a multimedia
// class, a real-time policy); null when the system refuses.
std::unique_ptr<RealtimeScheduling> use_realtime_scheduling() noexcept;

// The highest ordinary priority for the calling thread; false when the
// system refuses.
bool raise_thread_priority() noexcept;

}  // namespace tolvek
