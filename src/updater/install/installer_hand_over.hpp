// The installer's file from its writing to its start, and the shell's end
// meeting it there. A file written but not started must not stay in the
// temporary folder, whichever way the hand-over ends: a failure, an
// exception, or the shell closing meanwhile, after which nobody would remove
// it. Once the shell is closing, the hand-over starts nothing any more:
// neither the installer nor the core it had stopped.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "base/result.hpp"

namespace tolvek {

inline constexpr std::string_view kShellClosingText = "the shell is closing";

class InstallerHandOver {
 public:
  // Takes charge of the written installer; when the shell is already
  // closing, removes it and refuses.
  Result<Unit> hold(const std::filesystem::path& file);
  // Starts the held installer unless the shell is closing. A started
  // installer keeps its file; otherwise the file is removed. The shell's end
  // waits while the start runs, so it never removes a file being started.
  Result<Unit> start(const std::function<Result<Unit>(const std::filesystem::path&)>& launch);
  // Removes the held file, if any: every other way out of the hand-over.
  void drop() noexcept;
  // Runs the step unless the shell is closing; false when it did not run.
  // The shell's end waits for it, so what it starts the end can stop.
  bool unless_closing(const std::function<void()>& step);
  // The shell is ending: removes the held file, and nothing starts after.
  void close() noexcept;

  std::optional<std::filesystem::path> held() const;

 private:
  void remove_held() noexcept;

  mutable std::mutex mutex_;
  bool closing_ = false;
  std::optional<std::filesystem::path> file_;
};

}  // namespace tolvek
