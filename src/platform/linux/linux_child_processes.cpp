#include "platform/linux/linux_child_processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/unique_fd.hpp"

extern char** environ;

namespace tolvek {
namespace {

// A line longer than this is passed on in pieces.
constexpr std::size_t kMaxChunk = 64 * 1024;

std::string error_text(int error) { return std::system_category().message(error); }

// What the handle and the event stream share: the group leader's pid stays
// valid for a kill until the stream has reaped it.
struct ChildState {
  explicit ChildState(pid_t id) : pid(id) {}
  const pid_t pid;
  std::mutex mutex;
  bool reaped = false;
};

// Waits for the child to end and collects it; the exit code is empty when a
// signal ended it.
std::optional<std::int32_t> reap(ChildState& state) {
  siginfo_t info{};
  // Wait without collecting, so the pid cannot be reused while a kill may
  // still be under way.
  while (::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(state.mutex);
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(state.pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  state.reaped = true;
  if (done == state.pid && WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

class LinuxChildHandle final : public ChildHandle {
 public:
  LinuxChildHandle(std::shared_ptr<ChildState> state, UniqueFd input)
      : state_(std::move(state)), input_(std::move(input)) {}

  std::int64_t pid() const override { return state_->pid; }

  std::optional<std::string> kill() override {
    input_.reset();
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return "the process has already ended";
    if (::kill(-state_->pid, SIGKILL) != 0) return error_text(errno);
    return std::nullopt;
  }

  std::optional<std::string> write(const std::string& bytes) override {
    // A child that closed its input must not end the shell: the write fails instead.
    static std::once_flag no_sigpipe;
    std::call_once(no_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (!input_.valid()) return "the input is closed";
      const ssize_t count = ::write(input_.get(), bytes.data() + written, bytes.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return error_text(errno);
      written += static_cast<std::size_t>(count);
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<ChildState> state_;
  UniqueFd input_;
};

class LinuxChildEvents final : public ChildEvents {
 public:
  LinuxChildEvents(std::shared_ptr<ChildState> state, UniqueFd out, UniqueFd err) : state_(std::move(state)) {
    streams_[0].fd = std::move(out);
    streams_[0].kind = ChildEvent::Kind::stdout_bytes;
    streams_[1].fd = std::move(err);
    streams_[1].kind = ChildEvent::Kind::stderr_bytes;
  }

  ~LinuxChildEvents() override {
    if (!terminated_) {
      // Nobody reads to the end: collect the child once it ends, so it never
      // stays a zombie.
      streams_[0].fd.reset();
      streams_[1].fd.reset();
      std::thread([state = state_] { reap(*state); }).detach();
    }
  }

  std::optional<ChildEvent> next() override {
    while (pending_.empty()) {
      if (!streams_[0].fd.valid() && !streams_[1].fd.valid()) {
        if (terminated_) return std::nullopt;
        terminated_ = true;
        pending_.push_back({ChildEvent::Kind::terminated, {}, reap(*state_)});
        break;
      }
      wait_and_read();
    }
    ChildEvent event = std::move(pending_.front());
    pending_.pop_front();
    return event;
  }

 private:
  struct Stream {
    UniqueFd fd;
    ChildEvent::Kind kind = ChildEvent::Kind::stdout_bytes;
    std::string partial;
  };

  void wait_and_read() {
    std::array<pollfd, 2> polls{};
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      polls[i].fd = streams_[i].fd.get();  // a negative fd is skipped by poll
      polls[i].events = POLLIN;
    }
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) return;
      pending_.push_back({ChildEvent::Kind::error, "could not wait for output: " + error_text(errno), {}});
      close_all();
      return;
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      if (polls[i].revents != 0) read_from(streams_[i]);
    }
  }

  void read_from(Stream& stream) {
    std::array<char, 4096> buffer{};
    const ssize_t count = ::read(stream.fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) return;
    if (count <= 0) {
      if (count < 0)
        pending_.push_back({ChildEvent::Kind::error, "could not read output: " + error_text(errno), {}});
      if (!stream.partial.empty()) pending_.push_back({stream.kind, std::move(stream.partial), {}});
      stream.partial.clear();
      stream.fd.reset();
      return;
    }
    for (ssize_t i = 0; i < count; ++i) {
      stream.partial.push_back(buffer[static_cast<std::size_t>(i)]);
      if (buffer[static_cast<std::size_t>(i)] == '\n' || stream.partial.size() >= kMaxChunk) {
        pending_.push_back({stream.kind, std::move(stream.partial), {}});
        stream.partial.clear();
      }
    }
  }

  void close_all() {
    for (auto& stream : streams_) stream.fd.reset();
  }

  std::shared_ptr<ChildState> state_;
  std::array<Stream, 2> streams_;
  std::deque<ChildEvent> pending_;
  bool terminated_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// posix_spawn's attribute and file-action records, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

SidecarResult LinuxChildProcesses::sidecar(const std::string& name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {std::nullopt, "cannot find the shell's own executable: " + error.message()};
  auto program = self.parent_path() / "binaries" / name;
  if (::access(program.c_str(), X_OK) != 0)
    return {std::nullopt, program.string() + ": " + error_text(errno)};
  return {std::move(program), {}};
}

SpawnResult LinuxChildProcesses::spawn(const std::filesystem::path& program,
                                       const std::vector<std::string>& args) {
  auto input = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!input || !out || !err) return {std::nullopt, "cannot create pipes: " + error_text(errno)};

  SpawnSetup setup;
  ::posix_spawn_file_actions_adddup2(setup.actions(), input->read.get(), STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out->write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err->write.get(), STDERR_FILENO);
  // Its own group, so one kill reaches everything it starts and a Ctrl+C in
  // the terminal reaches only the shell; signals as a fresh program has them.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&defaults, signal);
  }
  ::posix_spawnattr_setflags(setup.attributes(),
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(setup.attributes(), 0);
  ::posix_spawnattr_setsigmask(setup.attributes(), &none);
  ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);

  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  if (failed != 0) return {std::nullopt, program.string() + ": " + error_text(failed)};

  auto state = std::make_shared<ChildState>(pid);
  SpawnedChild child;
  child.handle = std::make_unique<LinuxChildHandle>(state, std::move(input->write));
  child.events = std::make_unique<LinuxChildEvents>(state, std::move(out->read), std::move(err->read));
  return {std::move(child), {}};
}

}  // namespace tolvek
