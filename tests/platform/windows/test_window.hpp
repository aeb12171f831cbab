// A hidden top-level window of the calling thread, as the force loop makes
// one to hold the wheel exclusively.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/hidden_window.hpp"

namespace tolvek::test {

class TestWindow final : public HiddenWindow {
 public:
  TestWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Tolvek.DirectInputTest";
    RegisterClassW(&window_class);  // already registered by an earlier window: fine
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"test", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() override {
    if (window_) DestroyWindow(window_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::uintptr_t native() const override { return reinterpret_cast<std::uintptr_t>(window_); }
  void pump_messages() override {
    MSG message;
    while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

 private:
  HWND window_ = nullptr;
};

}  // namespace tolvek::test
