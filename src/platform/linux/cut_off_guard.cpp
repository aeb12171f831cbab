#include "platform/linux/cut_off_guard.hpp"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace tolvek {

namespace {

// The read in progress on this thread: where to resume when it faults, and
// the pages it covers.
struct Guard {
  sigjmp_buf resume;
  std::uintptr_t first = 0;
  std::uintptr_t end = 0;
};

thread_local Guard* active_guard = nullptr;

// What SIGBUS did before the handler took it over. Written once, before the
// handler can run; plain data, so nothing destroys it while the process exits.
struct sigaction before_us {};

bool is_default(const struct sigaction& action) { return action.sa_handler == SIG_DFL; }

bool is_ignored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }

// Whether the signal reports an access that faulted, which runs again when
// the handler returns. Anything else happens once: a signal another process
// or thread sent (kill, tgkill, sigqueue: a code of zero or less, and a pid
// where a fault's address would be), or a machine-check warning.
bool is_fault(const siginfo_t& info) {
  switch (info.si_code) {
    case BUS_ADRALN:
    case BUS_ADRERR:
    case BUS_OBJERR:
    case BUS_MCEERR_AR:
      return true;
    default:
      return false;
  }
}

// A SIGBUS that is none of the guard's business gets the action it had
// before: a handler of the program's runs, once for each signal; an ignored
// signal that is no fault stays ignored; and otherwise the process ends by
// it. A fault meets the default action when its access runs again (as the
// system does, a fault is never ignored); a signal that happens once is
// raised again under the default action. So the guard stays installed
// whenever the process lives on.
void pass_on(int signal, siginfo_t* info, void* context) {
  if (!is_default(before_us) && !is_ignored(before_us)) {
    if ((before_us.sa_flags & SA_SIGINFO) != 0) {
      before_us.sa_sigaction(signal, info, context);
    } else {
      before_us.sa_handler(signal);
    }
    return;
  }
  const bool fault = is_fault(*info);
  if (!fault && is_ignored(before_us)) return;
  struct sigaction end {};
  end.sa_handler = SIG_DFL;
  sigemptyset(&end.sa_mask);
  ::sigaction(SIGBUS, &end, nullptr);
  if (!fault) ::raise(SIGBUS);
}

void on_bus(int signal, siginfo_t* info, void* context) {
  Guard* guard = active_guard;
  if (guard != nullptr && is_fault(*info)) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (at >= guard->first && at < guard->end) {
      active_guard = nullptr;
      siglongjmp(guard->resume, 1);
    }
  }
  pass_on(signal, info, context);
}

bool handler_installed() noexcept {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &before_us) == 0;
  }();
  return installed;
}

// Leaving the handler by a jump leaves SIGBUS blocked where the handler's
// caller blocked it (a sanitizer's wrapper does); the next fault would then
// end the process.
void unblock_bus() noexcept {
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
}

std::uintptr_t page_size() noexcept {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Runs `read` on [from, from + size) under a guard; false when it faulted.
template <class Read>
bool guarded(const void* from, std::size_t size, Read read) noexcept {
  if (!handler_installed()) return false;
  Guard guard;
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  guard.first = start - start % page_size();
  guard.end = start + size;
  if (sigsetjmp(guard.resume, 0) != 0) {
    unblock_bus();
    return false;
  }
  active_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active_guard = nullptr;
  return true;
}

}  // namespace

bool copy_from_mapping(void* to, const void* from, std::size_t size) noexcept {
  if (size == 0) return true;
  return guarded(from, size, [&] { std::memcpy(to, from, size); });
}

bool load_from_mapping(const std::atomic<std::uint32_t>& word, std::uint32_t& value) noexcept {
  return guarded(&word, sizeof word, [&] { value = word.load(); });
}

}  // namespace tolvek
