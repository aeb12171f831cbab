/*
 * Makes invisible top-level tool windows for the calling thread. Each create() registers the
 * window class, which only the first time succeeds, then makes a zero-size popup whose procedure
 * leaves every message to the default handling. ToolWindow owns the handle, pumps only that
 * window's messages and destroys the window when it goes.
 */
#include "platform/windows/tool_windows.hpp"

#include <windows.h>

#include "platform/windows/windows_text.hpp"

namespace tolvek {

namespace {

constexpr const wchar_t* kClassName = L"Tolvek.VXForce";
constexpr const wchar_t* kTitle = L"Tolvek ZU Viziz";

LRESULT CALLBACK tool_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return ::DefWindowProcW(window, message, wparam, lparam);
}

class ToolWindow final : public HiddenWindow {
 public:
  explicit ToolWindow(HWND window) : window_(window) {}
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;
  ~ToolWindow() override { ::DestroyWindow(window_); }

  std::uintptr_t native() const override { return reinterpret_cast<std::uintptr_t>(window_); }

  void pump_messages() override {
    // The window's own messages only: what else the thread's queue holds is
    // not this window's to take.
    MSG message{};
    while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

 private:
  HWND window_;
};

}  // namespace

Result<std::unique_ptr<HiddenWindow>> ToolWindows::create() {
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  if (module == nullptr) return Failure{last_error_text()};
  // Registered once per process; a second registration fails and is harmless.
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = tool_window_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = kClassName;
  ::RegisterClassW(&window_class);
  // Without WS_VISIBLE the window is never shown; WS_EX_TOOLWINDOW keeps it off the taskbar and
  // the 0 x 0 size gives it no area.
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, kTitle, WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, module, nullptr);
  // A class that could not be registered also shows up here, as creation failing.
  if (window == nullptr) return Failure{last_error_text()};
  return std::unique_ptr<HiddenWindow>(std::make_unique<ToolWindow>(window));
}

}  // namespace tolvek
