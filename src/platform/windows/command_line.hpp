// Building a command line that the started program splits back into exactly
// the arguments given, by the rules the C runtime and CommandLineToArgvW use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// One argument as it must stand on the command line: untouched when it holds
// no blank, tab, line break or quote and is not empty; otherwise in quotes,
// with each quote and the backslashes before a quote or the closing quote
// escaped.
std::wstring quote_argument(std::wstring_view argument);

// The program in quotes (its path cannot hold a quote), then each argument
// quoted, separated by single blanks.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace tolvek
