// Starting a helper program as a child process and following its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

// One thing a child process reported, in the order it happened.
struct ChildEvent {
  enum class Kind { stdout_bytes, stderr_bytes, error, terminated };

  Kind kind = Kind::stdout_bytes;
  // The output bytes (one line with its line feed, or the rest of the stream)
  // or the error text.
  std::string text;
  // Exit code of a terminated child; empty when it was ended by a signal.
  std::optional<std::int32_t> code;
};

// The child's event stream. next() blocks until the next event and answers
// nothing once the stream has ended, which happens after the termination.
class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  virtual std::optional<ChildEvent> next() = 0;
};

// A running child. Dropping the handle leaves the process running.
class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  virtual std::int64_t pid() const = 0;
  // Ends the child together with every process it started; fails when that
  // was not possible.
  virtual Result<Unit> kill() = 0;
  // Writes to the child's standard input.
  virtual Result<Unit> write(const std::string& bytes) = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildHandle> handle;
  std::unique_ptr<ChildEvents> events;
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Finds a program shipped with the shell where its installation puts it:
  // beside the shell's executable on Windows ("<name>.exe"), in "binaries"
  // beside it on Linux. No other place is searched. Fails with the reason
  // there is none.
  virtual Result<std::filesystem::path> sidecar(const std::string& name) = 0;
  // Starts the program with its standard streams on pipes, in a process
  // group of its own. Fails with the reason it could not start.
  virtual Result<SpawnedChild> spawn(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) = 0;
};

}  // namespace tolvek
