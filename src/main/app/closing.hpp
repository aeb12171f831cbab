// Closing the shell: the tray's "quit" and the main window's close button ask
// the core to quit, give it up to 8 s to go, then end the event loop.
#pragma once

#include "main/app/shell_context.hpp"
#include "platform/web_windows.hpp"

namespace tolvek {

inline constexpr std::chrono::milliseconds kClosingPollPause{200};
inline constexpr std::chrono::seconds kClosingWaitLimit{8};

// Starts the closing sequence once per process; later calls do nothing.
void start_closing(ShellContext& context);

// The closing thread's body.
void shutdown_thread(ShellContext& context);

// The main window's close button: the window stays and the shell closes.
// Events of other windows are left alone.
void on_window_event(ShellContext& context, const WindowEvent& event);

// A stop request from the system (Ctrl+C, a service stop): the first starts
// the closing sequence as the tray's "quit" does; one made while closing
// ends the event loop at once, and the exit handling still kills the core.
void on_stop_request(ShellContext& context);

// The event loop has ended: end any installer hand-over, stop the force loop
// and kill the core.
void on_exit(ShellContext& context);

}  // namespace tolvek
