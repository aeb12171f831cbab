// A small program the Windows tests start as a child. Its first argument
// names what it does:
//   lines            writes "one\r\n\ntwo" to its output, "bad\xFF\n" to its
//                    errors, and exits with code 3
//   exit N           exits with code N
//   args ...         writes each further argument as it arrived, in
//                    hexadecimal UTF-8, one line each
//   args-to-file ... FILE
//                    writes each argument but the last to FILE, a line
//                    each, then "."
//   read             reads a line from its input, writes "got " and the line
//   sleep            waits until it is ended
//   spawn-sleeper    starts "sleep" as its own child, writes its pid, waits
//   leave-sleeper    the same, but exits at once with code 0
//   middle           does the same through the shell's child processes
//   stop-self        takes a console of its own, writes "ready", sends
//                    itself Ctrl+C twice, writes "stop request" on each
//                    stop request and exits with code 7 at the second
//   busy-end N       starts a thread that stays busy, writes "ready" and
//                    ends with code N the way the shell ends, while a static
//                    object's destructor would wait for that thread forever
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_end.hpp"
#include "platform/stop_signals.hpp"
#include "platform/windows/windows_child_processes.hpp"

namespace {

void write_to(DWORD stream, const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void say(const std::string& line) { write_to(STD_OUTPUT_HANDLE, line + "\n"); }

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
  return text;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

std::wstring self_path() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

int start_sleeper(bool wait) {
  std::wstring line = L"\"" + self_path() + L"\" sleep";
  // No standard streams: the sleeper must not hold the parent's pipes open.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self_path().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
    return 2;
  }
  say(std::to_string(started.dwProcessId));
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  if (wait) ::Sleep(INFINITE);
  return 0;
}

int start_sleeper_through_shell() {
  tolvek::WindowsChildProcesses processes;
  auto started = processes.spawn(self_path(), {"sleep"});
  if (!started) {
    say("error " + started.error());
    return 2;
  }
  say(std::to_string(started.value().handle->pid()));
  ::Sleep(INFINITE);
  return 0;
}

int stop_itself_twice() {
  // The second request ends it: a request while stopping must not be lost.
  tolvek::on_stop_request([] {
    static int requests = 0;
    say("stop request");
    if (++requests == 2) ::ExitProcess(7);
  });
  say("ready");
  // Ctrl+C, which a new process group starts with ignored, to everything in
  // its console: itself.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ::Sleep(INFINITE);
  return 0;
}

// Stands for a library whose clean-up at the end of the process waits for a
// lock a thread still at work holds: once armed, its destructor never returns.
class WaitsForTheBusyThread {
 public:
  ~WaitsForTheBusyThread() {
    while (armed_) ::Sleep(10);
  }
  void start_busy_thread() {
    armed_ = true;
    std::thread([this] {
      for (;;) {
        turns_.fetch_add(1);
        ::Sleep(1);
      }
    }).detach();
  }

 private:
  std::atomic<bool> armed_{false};
  std::atomic<long> turns_{0};
};

WaitsForTheBusyThread busy_library;

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(words + 1, words + count);
  ::LocalFree(words);
  if (args.empty()) return 100;
  const std::wstring& mode = args[0];
  if (mode == L"lines") {
    write_to(STD_OUTPUT_HANDLE, "one\r\n\ntwo");
    write_to(STD_ERROR_HANDLE, "bad\xFF\n");
    return 3;
  }
  if (mode == L"exit" && args.size() == 2) ::ExitProcess(static_cast<UINT>(std::stoul(args[1])));
  if (mode == L"args") {
    for (std::size_t i = 1; i < args.size(); ++i) say(hex(utf8(args[i])));
    return 0;
  }
  if (mode == L"args-to-file" && args.size() >= 2) {
    std::string text;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) text += utf8(args[i]) + "\n";
    text += ".";
    const HANDLE file = ::CreateFileW(args.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 102;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return 0;
  }
  if (mode == L"read") {
    std::string line;
    char byte = 0;
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1 &&
           byte != '\n') {
      line.push_back(byte);
    }
    say("got " + line);
    return 0;
  }
  if (mode == L"sleep") ::Sleep(INFINITE);
  if (mode == L"spawn-sleeper") return start_sleeper(true);
  if (mode == L"leave-sleeper") return start_sleeper(false);
  if (mode == L"middle") return start_sleeper_through_shell();
  if (mode == L"busy-end" && args.size() == 2) {
    busy_library.start_busy_thread();
    say("ready");
    tolvek::end_process_now(static_cast<int>(std::stoul(args[1])));
  }
  if (mode == L"stop-self") {
    // A console of its own, with the output still on the parent's pipe.
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::FreeConsole();
    if (!::AllocConsole()) return 101;
    ::SetStdHandle(STD_OUTPUT_HANDLE, output);
    return stop_itself_twice();
  }
  return 100;
}
