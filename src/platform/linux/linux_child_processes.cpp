#include "platform/linux/linux_child_processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/unique_fd.hpp"
#include "platform/output_lines.hpp"

extern char** environ;

namespace tolvek {
namespace {

std::string error_text(int error) { return std::system_category().message(error); }

// What the handle and the event stream share. The first process is not
// collected while the handle may still kill: as an unreaped zombie it keeps
// its pid, which is also the group's id, from being given to another
// process, so the group kill reaches only what the child started, also once
// the first process has ended (a launcher that exits after starting the
// real program).
struct ChildState {
  explicit ChildState(pid_t id) : pid(id) {}
  const pid_t pid;
  std::mutex mutex;
  bool ended = false;      // the first process has exited, not yet collected
  bool collected = false;  // waited for: the pid is free again
  bool handle_gone = false;
};

// Collects the ended first process once nobody can kill through it any more.
// Called with the state's mutex held.
void collect_if_done(ChildState& state) {
  if (!state.ended || !state.handle_gone || state.collected) return;
  while (::waitpid(state.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  state.collected = true;
}

// Waits for the first process to end and answers its exit code, empty when a
// signal ended it. It is collected only once its handle is gone too.
std::optional<std::int32_t> wait_for_end(ChildState& state) {
  siginfo_t info{};
  int result = 0;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  std::lock_guard lock(state.mutex);
  state.ended = true;
  collect_if_done(state);
  if (result == 0 && info.si_code == CLD_EXITED) return info.si_status;
  return std::nullopt;
}

class LinuxChildHandle final : public ChildHandle {
 public:
  LinuxChildHandle(std::shared_ptr<ChildState> state, UniqueFd input)
      : state_(std::move(state)), input_(std::move(input)) {}

  ~LinuxChildHandle() override {
    std::lock_guard lock(state_->mutex);
    state_->handle_gone = true;
    collect_if_done(*state_);
  }

  std::int64_t pid() const override { return state_->pid; }

  Result<Unit> kill() override {
    input_.reset();
    std::lock_guard lock(state_->mutex);
    // The whole group, whether or not the first process is still there.
    if (::kill(-state_->pid, SIGKILL) != 0) return Failure{error_text(errno)};
    return Unit{};
  }

  Result<Unit> write(const std::string& bytes) override {
    // A child that closed its input must not end the shell: the write fails instead.
    static std::once_flag no_sigpipe;
    std::call_once(no_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (!input_.valid()) return Failure{"the input is closed"};
      const ssize_t count = ::write(input_.get(), bytes.data() + written, bytes.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return Failure{error_text(errno)};
      written += static_cast<std::size_t>(count);
    }
    return Unit{};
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
      std::thread([state = state_] { wait_for_end(*state); }).detach();
    }
  }

  std::optional<ChildEvent> next() override {
    while (pending_.empty()) {
      if (!streams_[0].fd.valid() && !streams_[1].fd.valid()) {
        if (terminated_) return std::nullopt;
        terminated_ = true;
        pending_.push_back({ChildEvent::Kind::terminated, {}, wait_for_end(*state_)});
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
    OutputLineSplitter lines;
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
      std::string rest = stream.lines.finish();
      if (!rest.empty()) pending_.push_back({stream.kind, std::move(rest), {}});
      stream.fd.reset();
      return;
    }
    pieces_.clear();
    stream.lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)), pieces_);
    for (auto& piece : pieces_) pending_.push_back({stream.kind, std::move(piece), {}});
  }

  void close_all() {
    for (auto& stream : streams_) stream.fd.reset();
  }

  std::shared_ptr<ChildState> state_;
  std::array<Stream, 2> streams_;
  std::deque<ChildEvent> pending_;
  std::vector<std::string> pieces_;
  bool terminated_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Kept clear of 0, 1 and 2, so that putting the child's streams in place
// never overwrites another of its pipes.
std::optional<Pipe> make_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
  }
  if (fds[0] < 0 || fds[1] < 0) {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    return std::nullopt;
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Everything the new process needs, prepared before the fork: between fork
// and exec only async-signal-safe calls may be made.
struct ExecPlan {
  std::string program;
  std::vector<std::string> words;
  std::vector<char*> argv;
  int input = -1;
  int output = -1;
  int error = -1;
  // Written with errno when the program could not be run; closed by exec.
  int failure = -1;
  pid_t parent = 0;
};

// Puts `fd` on `target` without the close-on-exec flag.
bool place_fd(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Tells the parent why the child could not become the program, and ends it.
[[noreturn]] void fail_in_child(int failure) {
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(failure, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_child(const ExecPlan& plan) {
  const auto fail = [&plan] { fail_in_child(plan.failure); };
  // Its own group, so one kill reaches everything it starts and a Ctrl+C in
  // the terminal reaches only the shell.
  if (::setpgid(0, 0) != 0) fail();
  // The child must not outlive the shell, however the shell ends. The signal
  // is sent when the forking thread ends, so only a thread that lives as
  // long as the process forks. A shell already gone sends none: look.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != plan.parent) ::_exit(127);
  if (!place_fd(plan.input, STDIN_FILENO) || !place_fd(plan.output, STDOUT_FILENO) ||
      !place_fd(plan.error, STDERR_FILENO)) {
    fail();
  }
  // Signals as a fresh program has them: none blocked, none ignored.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2}) {
    ::sigaction(signal, &defaults, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program.c_str(), plan.argv.data(), environ);
  fail_in_child(plan.failure);
}

// Forks on a thread that lives as long as the process, so that a child's
// parent-death signal comes only when the shell itself ends, not when the
// thread that asked for the child does.
class Forker {
 public:
  static Forker& instance() {
    static Forker* forker = new Forker;  // never destroyed: its thread runs to the end
    return *forker;
  }

  // Forks and runs the plan in the child; the child's pid, or -1 with errno's value.
  std::pair<pid_t, int> fork(const ExecPlan& plan) {
    std::lock_guard one_at_a_time(serial_);
    std::unique_lock lock(mutex_);
    job_ = &plan;
    done_ = false;
    wake_.notify_all();
    finished_.wait(lock, [this] { return done_; });
    return result_;
  }

 private:
  Forker() {
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return job_ != nullptr; });
      const pid_t pid = ::fork();
      if (pid == 0) become_child(*job_);
      result_ = {pid, pid < 0 ? errno : 0};
      job_ = nullptr;
      done_ = true;
      finished_.notify_all();
    }
  }

  std::mutex serial_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const ExecPlan* job_ = nullptr;
  bool done_ = false;
  std::pair<pid_t, int> result_{-1, 0};
};

}  // namespace

Result<std::filesystem::path> LinuxChildProcesses::sidecar(const std::string& name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Failure{"cannot find the shell's own executable: " + error.message()};
  auto program = self.parent_path() / "binaries" / name;
  if (::access(program.c_str(), X_OK) != 0) return Failure{program.string() + ": " + error_text(errno)};
  return program;
}

Result<SpawnedChild> LinuxChildProcesses::spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  auto input = make_pipe();
  auto out = make_pipe();
  auto err = make_pipe();
  if (!input || !out || !err) return Failure{"cannot create pipes: " + error_text(errno)};

  auto failure = make_pipe();
  if (!failure) return Failure{"cannot create pipes: " + error_text(errno)};

  ExecPlan plan;
  plan.program = program.string();
  plan.words.push_back(program.string());
  plan.words.insert(plan.words.end(), args.begin(), args.end());
  for (auto& word : plan.words) plan.argv.push_back(word.data());
  plan.argv.push_back(nullptr);
  plan.input = input->read.get();
  plan.output = out->write.get();
  plan.error = err->write.get();
  plan.failure = failure->write.get();
  plan.parent = ::getpid();

  const auto [pid, fork_error] = Forker::instance().fork(plan);
  if (pid < 0) return Failure{program.string() + ": " + error_text(fork_error)};
  // The child's ends are its own now; the failure pipe reports only when
  // exec did not happen, and closes without a word when it did.
  input->read.reset();
  out->write.reset();
  err->write.reset();
  failure->write.reset();
  int exec_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(failure->read.get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Failure{program.string() + ": " + error_text(exec_error)};
  }

  auto state = std::make_shared<ChildState>(pid);
  SpawnedChild child;
  child.handle = std::make_unique<LinuxChildHandle>(state, std::move(input->write));
  child.events = std::make_unique<LinuxChildEvents>(state, std::move(out->read), std::move(err->read));
  return child;
}

}  // namespace tolvek
