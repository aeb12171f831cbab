// The real shell binary as a child process, watched from the outside: its
// output is read on a thread of its own, so a test can wait for a line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"

namespace tolvek::test {

// The shell this build made, with the stand-in core in binaries/ beside it.
std::filesystem::path shell_binary();

class RunningShell {
 public:
  // Starts `program` with `args`: the shell, or a wrapper that execs it.
  explicit RunningShell(const std::filesystem::path& program = shell_binary(),
                        const std::vector<std::string>& args = {});
  // Kills it.
  ~RunningShell();
  RunningShell(const RunningShell&) = delete;
  RunningShell& operator=(const RunningShell&) = delete;

  std::int64_t pid() const;
  // One line on its standard input (the headless desktop's user commands).
  void command(const std::string& line);
  // A wrapper that execs the shell is the shell by then.
  void signal(int number);

  // Waits until the output holds the text; false at the time limit.
  bool wait_for_output(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20));
  // Waits until the output holds the text `times` times.
  bool wait_for_count(const std::string& text, int times,
                      std::chrono::seconds limit = std::chrono::seconds(20));
  // The exit code once it has ended; empty at the time limit or when a
  // signal ended it.
  std::optional<int> wait_for_exit(std::chrono::seconds limit);
  bool ended();
  // What it has printed so far, to show when a check fails.
  std::string output();

 private:
  void read_events();

  SpawnedChild child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  std::optional<int> code_;
};

// The log's lines without their time stamps.
std::vector<std::string> log_lines(const std::filesystem::path& log_file);

// The requests the stand-in core recorded, one document a line; a line it is
// still writing is left out.
std::vector<nlohmann::json> recorded_requests(const std::filesystem::path& record_file);

}  // namespace tolvek::test
