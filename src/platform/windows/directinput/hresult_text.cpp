/*
 * Turns an HRESULT into text: the system's description with the code in hexadecimal appended, or
 * the code alone when FormatMessageW gives nothing.
 */
#include "platform/windows/directinput/hresult_text.hpp"

#include <array>
#include <cstdio>
#include <cwctype>

#include "platform/windows/windows_text.hpp"

namespace tolvek {

std::string hresult_text(HRESULT code) {
  std::array<char, 16> hex{};
  // Sixteen characters hold "0x", eight digits and the terminator.
  std::snprintf(hex.data(), hex.size(), "0x%08lX", static_cast<unsigned long>(code));
  std::array<wchar_t, 512> buffer{};
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
  // The descriptions end in a line break.
  while (length > 0 && std::iswspace(buffer[length - 1])) --length;
  // Length 0 means FormatMessageW failed or returned only blanks.
  if (length == 0) return hex.data();
  return narrow(std::wstring_view(buffer.data(), length)) + " (" + hex.data() + ")";
}

}  // namespace tolvek
