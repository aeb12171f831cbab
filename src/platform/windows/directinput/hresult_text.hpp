// Error texts for Windows error codes, as they reach the log and the status.
#pragma once

#include <windows.h>

#include <string>

namespace tolvek {

// The system's description of the code, a blank and the code in hexadecimal
// in parentheses ("Access is denied. (0x80070005)"), or only the code when
// the system has no description for it (most DirectInput codes).
std::string hresult_text(HRESULT code);

}  // namespace tolvek
