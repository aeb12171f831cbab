#include "support/shell_process/running_shell.hpp"

#include <signal.h>

#include <sstream>
#include <stdexcept>

#include "platform/linux/linux_child_processes.hpp"
#include "support/appdata/temp_appdata.hpp"

namespace tolvek::test {

std::filesystem::path shell_binary() { return TOLVEK_SHELL_BINARY; }

RunningShell::RunningShell(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto spawned = LinuxChildProcesses().spawn(program, args);
  // A failed spawn throws with its error text, before any reader thread exists.
  if (!spawned) throw std::runtime_error(spawned.error());
  child_ = std::move(spawned).value();
  // The reader starts only once child_ holds the spawned child, since read_events reads its event
  // stream.
  reader_ = std::thread([this] { read_events(); });
}

RunningShell::~RunningShell() {
  (void)child_.handle->kill();
  if (reader_.joinable()) reader_.join();
}

std::int64_t RunningShell::pid() const { return child_.handle->pid(); }

void RunningShell::command(const std::string& line) { (void)child_.handle->write(line + "\n"); }

void RunningShell::signal(int number) { ::kill(static_cast<pid_t>(pid()), number); }

bool RunningShell::wait_for_output(const std::string& text, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate runs under the lock and searches the whole output again at each wake.
  return changed_.wait_for(lock, limit, [&] { return output_.find(text) != std::string::npos; });
}

bool RunningShell::wait_for_count(const std::string& text, int times, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    int found = 0;
    // Searching again from at + 1 counts overlaps: "aa" is found twice in "aaa".
    for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++found;
    return found >= times;
  });
}

std::optional<int> RunningShell::wait_for_exit(std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // On a timeout code_ is still empty, and it is returned as it stands.
  changed_.wait_for(lock, limit, [&] { return ended_; });
  return code_;
}

bool RunningShell::ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::string RunningShell::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

void RunningShell::read_events() {
  // next() returning empty ends the loop, and with it the reader thread.
  while (auto event = child_.events->next()) {
    std::lock_guard lock(mutex_);
    if (event->kind == ChildEvent::Kind::terminated) {
      ended_ = true;
      code_ = event->code;
    } else {
      output_ += event->text;
    }
    changed_.notify_all();
  }
}

std::vector<std::string> log_lines(const std::filesystem::path& log_file) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(log_file));
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(line.find("] ") + 2));
  return lines;
}

std::vector<nlohmann::json> recorded_requests(const std::filesystem::path& record_file) {
  std::vector<nlohmann::json> requests;
  std::istringstream text(read_file(record_file));
  for (std::string line; std::getline(text, line);) {
    // Parsing without exceptions turns a half-written line into a discarded value, which is not an
    // object and so is left out.
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_object()) requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace tolvek::test
