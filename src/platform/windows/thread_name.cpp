#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/windows/windows_text.hpp"

namespace tolvek {

namespace {

// SetThreadDescription came with Windows 10 1607 and the toolchain's headers
// do not declare it: it is looked up, so an older system only goes unnamed.
using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE thread, const wchar_t* description);

SetThreadDescriptionCall set_thread_description() {
  static const SetThreadDescriptionCall call = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionCall{};
    // Through a generic function pointer, as GetProcAddress's type has no parameters.
    auto found = reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription"));
    return reinterpret_cast<SetThreadDescriptionCall>(found);
  }();
  return call;
}

}  // namespace

void name_current_thread(std::string_view name) noexcept {
  try {
    const SetThreadDescriptionCall call = set_thread_description();
    if (call == nullptr) return;
    // The names are the program's own; one that is not UTF-8 is left out.
    const std::optional<std::wstring> wide = widen(name);
    if (wide) call(::GetCurrentThread(), wide->c_str());
  } catch (...) {
  }
}

}  // namespace tolvek
