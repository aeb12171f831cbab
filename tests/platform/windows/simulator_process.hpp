// The simulator stand-in program in a process of its own, beside the test
// program: it creates the named memory and event and writes ticks into them
// until its standard input is closed.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvek::test {

class SimulatorProcess {
 public:
  // Starts simulator-stand-in.exe with `arguments` and waits for its "ready"
  // line; a failure carries the reason in `error()`.
  explicit SimulatorProcess(const std::vector<std::wstring>& arguments);
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;
  ~SimulatorProcess();

  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  // Closes its standard input, which ends it; its exit code, or absent when
  // it did not end within a few seconds (it is then killed).
  std::optional<DWORD> stop();

 private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;   // our end of its standard input
  HANDLE output_ = nullptr;  // our end of its standard output
  bool ready_ = false;
  std::string error_;
};

// A name no other test run uses: "Local\Tolvek<what>-<process id>-<n>".
std::string unique_local_name(const std::string& what);

}  // namespace tolvek::test
