/*
 * Runs the stamp thread. It keeps the simulator's data-valid event and telemetry memory open,
 * retrying at most once a second. On each signal it writes the newest tick and its arrival time
 * into the shared stamp for the force loop to match. When the writer watch says the objects went
 * quiet or a wait failed, it checks whether the names now lead elsewhere; if so, it drops both and
 * reopens them at once.
 */
#include "vx_force/iracing/irsdk_reader_thread.hpp"

#include <chrono>

#include "platform/thread_name.hpp"
#include "platform/thread_tuning.hpp"
#include "vx_force/iracing/writer_watch.hpp"

namespace tolvek::vx {

namespace {
constexpr double kRetryIntervalMs = 1000.0;
constexpr double kIdleSleepMs = 100.0;
constexpr std::chrono::milliseconds kWaitLimit{100};
}  // namespace

bool stamp_tick(const IrsdkMapping& mapping, Guarded<TickStamp>& stamp, double time_ms) {
  const std::optional<vxf::IrsdkHeader> header = mapping.header();
  if (!header) return false;
  const std::optional<std::uint64_t> newest = vxf::newest_buffer(*header);
  if (!newest) return false;
  auto held = stamp.lock();
  held->has_data = true;
  held->tick = header->var_buf[*newest].tick_count;
  held->time_ms = time_ms;
  return true;
}

void irsdk_reader_thread(SharedTickStamp stamp, CompanionStop stop, StampThreadServices services) {
  name_current_thread(kStampThreadName);
  (void)raise_thread_priority();
  ForceClock& clock = *services.clock;
  IrsdkMapping mapping;
  std::unique_ptr<SharedEvent> event;
  double next_try_ms = 0.0;
  WriterWatch watch;

  while (!stop->load()) {
    if (!event || !mapping.mapped()) {
      const double now = clock.now_ms();
      if (now >= next_try_ms) {
        if (!event) event = services.objects->open_event(services.names.event);
        next_try_ms = now + kRetryIntervalMs;
        if (!mapping.mapped()) mapping = open_irsdk_map(*services.objects, services.names.memory);
        // An open attempt counts as hearing, so the quiet second starts anew after each try.
        watch.heard(now);
      }
      if (!event || !mapping.mapped()) {
        clock.sleep_ms(kIdleSleepMs);
        continue;
      }
    }

    // The 100 ms limit bounds how long a stop request waits to be seen.
    const EventWait waited = event->wait(kWaitLimit);
    if (waited == EventWait::kSignalled) {
      const double now = clock.now_ms();
      watch.heard(now);
      stamp_tick(mapping, *stamp, now);
      continue;
    }
    // A broken wait returns at once; sleeping keeps it from becoming a spin.
    if (waited == EventWait::kFailed) clock.sleep_ms(kIdleSleepMs);
    if (watch.time_to_look(clock.now_ms(), waited == EventWait::kFailed) &&
        (event->replaced() || mapping.view->replaced())) {
      // A restarted simulator's objects may already wait under the names.
      event.reset();
      mapping.close();
      next_try_ms = 0.0;
    }
  }
}

}  // namespace tolvek::vx
