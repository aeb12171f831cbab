// Starting a helper program as a child process and following its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Ends the child together with every process it started; answers the
  // error text when that was not possible.
  virtual std::optional<std::string> kill() = 0;
  // Writes to the child's standard input; answers the error text on failure.
  virtual std::optional<std::string> write(const std::string& bytes) = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildHandle> handle;
  std::unique_ptr<ChildEvents> events;
};

// Either a started child or the reason it could not start.
struct SpawnResult {
  std::optional<SpawnedChild> child;
  std::string error;
};

// Either the path of a program shipped with the shell or why there is none.
struct SidecarResult {
  std::optional<std::filesystem::path> path;
  std::string error;
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Finds a program shipped in "binaries" beside the shell's executable; no
  // other place is searched.
  virtual SidecarResult sidecar(const std::string& name) = 0;
  // Starts the program with its standard streams on pipes, in a process
  // group of its own.
  virtual SpawnResult spawn(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
};

}  // namespace tolvek
