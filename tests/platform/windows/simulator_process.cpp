#include "simulator_process.hpp"

#include <atomic>
#include <filesystem>

namespace tolvek::test {

namespace {

// GetModuleFileNameW returns the full buffer length when it truncates, so the buffer doubles until
// the path fits, for example 260 to 520.
std::filesystem::path beside_this_program(const wchar_t* file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / file;
}

std::wstring quoted(const std::wstring& argument) {
  // The arguments here hold no quotes or trailing backslashes.
  return L"\"" + argument + L"\"";
}

// Nulling the handle lets stop and the destructor both call this without closing twice.
void close(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::vector<std::wstring>& arguments) {
  // The handles are inheritable so the child can receive its ends; our own ends are cleared just
  // below.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  // input_ writes to the child's input, and output_ reads the child's output; if the first pipe
  // was made, the destructor closes input_.
  if (!::CreatePipe(&child_input, &input_, &inherit, 0) ||
      !::CreatePipe(&output_, &child_output, &inherit, 0)) {
    error_ = "pipes: " + std::to_string(::GetLastError());
    close(child_input);
    close(child_output);
    return;
  }
  // Only the child's ends are inherited.
  ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  const std::filesystem::path program = beside_this_program(L"simulator-stand-in.exe");
  // The program path is repeated as the first word of the command line.
  std::wstring command = quoted(program.wstring());
  for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  const BOOL created = ::CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &started);
  // The error is taken now, before the closes can overwrite it.
  const DWORD create_error = ::GetLastError();
  // Dropping our copies of the child's ends lets reads on output_ end when the child exits, and
  // lets the child see end of input once input_ is closed.
  close(child_input);
  close(child_output);
  if (!created) {
    error_ = "CreateProcessW " + program.string() + ": " + std::to_string(create_error);
    return;
  }
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;

  // Its first line says whether it made the objects.
  std::string line;
  char byte = 0;
  DWORD read = 0;
  // Reads one byte at a time up to the newline; end of file or a failed read stops the loop, so a
  // child that dies early leaves ready_ false. A dropped CR makes CRLF lines compare equal.
  while (::ReadFile(output_, &byte, 1, &read, nullptr) && read == 1 && byte != '\n') {
    if (byte != '\r') line.push_back(byte);
  }
  ready_ = line == "ready";
  if (!ready_) error_ = "the stand-in said \"" + line + "\"";
}

std::optional<DWORD> SimulatorProcess::stop() {
  if (process_ == nullptr) return std::nullopt;
  close(input_);
  std::optional<DWORD> code;
  // After 10 s without an exit, the child is killed with code 1 and the result stays absent.
  if (::WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    if (::GetExitCodeProcess(process_, &exit_code)) code = exit_code;
  } else {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 10000);
  }
  close(process_);
  return code;
}

SimulatorProcess::~SimulatorProcess() {
  (void)stop();
  close(input_);
  close(output_);
}

std::string unique_local_name(const std::string& what) {
  // The counter keeps names apart within one process, and the process id keeps them apart between
  // runs.
  static std::atomic<int> next{0};
  return "Local\\Tolvek" + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(next++);
}

}  // namespace tolvek::test
