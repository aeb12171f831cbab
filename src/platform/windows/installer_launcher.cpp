/*
 * Starts an installer through ShellExecuteW and turns a failure into a readable error. Each
 * argument is widened and quoted by the command-line rules, then joined by single blanks into the
 * parameters text. An argument that cannot be widened or that holds a NUL stops the launch before
 * the shell is called. COM is joined only around the shell call. A result above 32 is success; any
 * other result is named by shell_execute_error_text and reported with its number.
 */
#include "platform/windows/installer_launcher.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {
namespace {

// The shell's helpers may use COM on the calling thread; it is joined for the
// call and left again.
class ComForThisCall {
 public:
  // If the thread is already in another COM mode, the call fails and joined_ stays false, so
  // nothing is left that was not joined. S_FALSE for a thread already joined counts as a success
  // and is balanced by its own CoUninitialize.
  ComForThisCall()
      : joined_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComForThisCall(const ComForThisCall&) = delete;
  ComForThisCall& operator=(const ComForThisCall&) = delete;
  ~ComForThisCall() {
    if (joined_) ::CoUninitialize();
  }

 private:
  bool joined_;
};

}  // namespace

std::string shell_execute_error_text(std::intptr_t result) {
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case ERROR_FILE_NOT_FOUND:
      return "the file was not found";
    case ERROR_PATH_NOT_FOUND:
      return "the path was not found";
    case ERROR_BAD_FORMAT:
      return "the file is not a valid program";
    case SE_ERR_ACCESSDENIED:
      return "access was denied";
    case SE_ERR_OOM:
      return "there was not enough memory";
    case SE_ERR_SHARE:
      return "a sharing violation occurred";
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return "no program is associated with the file";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return "the request to open the file failed";
    case SE_ERR_DLLNOTFOUND:
      return "a library the file needs was not found";
    default:
      return "the shell could not open the file";
  }
}

Result<Unit> WindowsInstallerLauncher::launch(const InstallerStart& start) {
  const std::string file_text = narrow(start.file.native());
  std::wstring parameters;
  for (const auto& argument : start.arguments) {
    const auto wide = widen(argument);
    // A NUL would end the wide parameters text early and cut off this argument and every later
    // one.
    if (!wide || wide->find(L'\0') != std::wstring::npos) {
      return Failure{"cannot start " + file_text + ": an argument is not a valid text"};
    }
    if (!parameters.empty()) parameters.push_back(L' ');
    parameters += quote_argument(*wide);
  }
  const ComForThisCall com;
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", start.file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      nullptr, SW_SHOW);
  // ShellExecuteW returns a number in an HINSTANCE: above 32 means success, 32 or below is an
  // error code; for example, 2 maps to "the file was not found".
  const auto code = reinterpret_cast<std::intptr_t>(result);
  if (code > 32) return Unit{};
  return Failure{"cannot start " + file_text + ": " + shell_execute_error_text(code) + " (ShellExecute " +
                 std::to_string(code) + ")"};
}

}  // namespace tolvek
