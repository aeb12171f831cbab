// Stop requests on Windows come from the console: Ctrl+C, Ctrl+Break, its
// window being closed, and the user logging off or the system shutting down.
#include "platform/stop_signals.hpp"

#include <windows.h>

#include <mutex>
#include <thread>

namespace tolvek {
namespace {

// The handler runs on a thread the system makes for it and may do little
// there; it counts the request and the stop thread runs the action.
struct StopRequests {
  std::mutex mutex;
  std::function<void()> action;
  HANDLE requests = nullptr;  // a semaphore: one count per request, none lost
};

StopRequests& stop_requests() {
  static auto* requests = new StopRequests;  // never destroyed: the handler may run while the process exits
  return *requests;
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::ReleaseSemaphore(stop_requests().requests, 1, nullptr);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::ReleaseSemaphore(stop_requests().requests, 1, nullptr);
      // Returning lets the system end the process at once; waiting here
      // gives the closing sequence the time the system allows, and the
      // process ends when the closing does.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

void serve_stop_requests(HANDLE requests) {
  while (::WaitForSingleObject(requests, INFINITE) == WAIT_OBJECT_0) {
    std::function<void()> action;
    {
      std::lock_guard lock(stop_requests().mutex);
      action = stop_requests().action;
    }
    if (action) action();
  }
}

}  // namespace

void on_stop_request(std::function<void()> action) {
  auto& requests = stop_requests();
  std::lock_guard lock(requests.mutex);
  requests.action = std::move(action);
  if (requests.requests != nullptr) return;  // a later call only replaces the action
  requests.requests = ::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  if (requests.requests == nullptr) return;
  std::thread(serve_stop_requests, requests.requests).detach();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace tolvek
