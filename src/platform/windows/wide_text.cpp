/*
 * Converts between the program's UTF-8 and the system's UTF-16, and turns system error codes into
 * readable UTF-8 text. Each conversion first asks the system how long the output will be,
 * allocates exactly that, then converts into it. system_error_text uses utf8_from_wide as its last
 * step.
 */
#include "platform/windows/wide_text.hpp"

#include <climits>

namespace tolvek {

std::optional<std::wstring> wide_from_utf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  // The system calls take lengths as int, so longer input is refused rather than cut short.
  if (text.find('\0') != std::string_view::npos || text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const int length = static_cast<int>(text.size());
  // With no output buffer the call only measures. For example, the six bytes of "a", "ñ" and "€"
  // need 3 UTF-16 units. With MB_ERR_INVALID_CHARS, a malformed sequence yields 0.
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  // A count different from the measured one is treated as failure rather than returned short.
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed) !=
      needed) {
    return std::nullopt;
  }
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own allocation through the cast
  // pointer, which is why buffer is released with LocalFree below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length > 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a line break (and sometimes a space).
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  // For example, code 5 with no system text gives just "error 5".
  const std::string numbered = "error " + std::to_string(code);
  if (message.empty()) return numbered;
  return utf8_from_wide(message) + " (" + numbered + ")";
}

}  // namespace tolvek
