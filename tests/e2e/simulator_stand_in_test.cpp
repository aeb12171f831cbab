// The simulator stand-in program removes its memory and event on every way
// out a script or a test gives it, also once nobody reads its output any
// more, so that the next run can create them again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/posix_shared_objects.hpp"
#include "vx_force/iracing/irsdk_names.hpp"

extern char** environ;

namespace tolvek {
namespace {

constexpr int kPatienceMs = 10'000;

// The stand-in in a process of its own, its input and output on pipes this
// test holds.
class StandInProcess {
 public:
  // If a pipe cannot be made, the constructor returns before spawning; pid_ and output_ stay -1,
  // so read_output returns empty text at once and the "ready" check fails.
  explicit StandInProcess(const vx::IrsdkNames& names) {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps every original pipe end out of the child; only the dup2 copies survive as
    // its stdin and stdout. The child therefore sees end of input when input_ closes, and has no
    // reader once output_ closes.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    input_ = input[1];
    output_ = output[0];
    // arg.data() on non-const strings gives the char* that posix_spawn wants; args must outlive
    // argv, which only points into it.
    std::vector<std::string> args = {SIMULATOR_STAND_IN_PROGRAM, "--memory", names.memory, "--event",
                                     names.event};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // posix_spawn does no PATH search, so argv[0] must be a usable path; on failure pid_ is -1 and
    // later signals and waits are skipped by the destructor.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent then closes its copies of the child's ends. Otherwise the test itself would hold
    // the input's read end and the output's write end, and reading the output to its end would
    // never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
  }
  // Pipes are closed before the kill, and a child already reaped by wait_for_end has pid_ -1, so
  // it is neither signalled nor waited for again.
  ~StandInProcess() {
    close_input();
    close_output();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // The output up to its end, or up to the first line when `one_line`.
  std::string read_output(bool one_line) {
    std::string text;
    char byte = 0;
    pollfd readable{output_, POLLIN, 0};
    // One byte per poll, each with the full patience; the loop ends on a timeout, an error, end of
    // file (read returns 0) or an output_ already closed.
    while (output_ >= 0 && ::poll(&readable, 1, kPatienceMs) == 1 && ::read(output_, &byte, 1) == 1) {
      text += byte;
      if (one_line && byte == '\n') break;
    }
    return text;
  }
  // The byte count is discarded; `(void)!` also silences the unused-result warning that a bare
  // (void) cast does not.
  void write_input(const std::string& text) { (void)!::write(input_, text.data(), text.size()); }
  void close_input() { close_fd(input_); }
  void close_output() { close_fd(output_); }
  void signal(int number) { ::kill(pid_, number); }

  // How it ended: "exit 0", "signal 13", or "still running".
  std::string wait_for_end() {
    // Checks with WNOHANG every 10 ms, at most 1000 times, so about ten seconds in all.
    for (int waited_ms = 0; waited_ms < kPatienceMs; waited_ms += 10) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A normal exit(0) gives "exit 0"; a death by SIGPIPE would give "signal 13".
        return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status));
      }
      ::usleep(10'000);
    }
    return "still running";
  }

 private:
  // Takes the descriptor by reference and sets it to -1, so a second close, as from the
  // destructor, does nothing.
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

TEST(SimulatorStandInProgram, RemovesItsObjectsOnEveryWayOutAndStartsAgain) {
  const struct {
    const char* way_out;
    bool output_read;  // false: the reader closed the output after "ready"
    void (*stop)(StandInProcess&);
  } cases[] = {
      {"stop signal, output unread", false, [](StandInProcess& p) { p.signal(SIGTERM); }},
      {"interrupt, output unread", false, [](StandInProcess& p) { p.signal(SIGINT); }},
      {"hang-up, output unread", false, [](StandInProcess& p) { p.signal(SIGHUP); }},
      {"end of input, output unread", false, [](StandInProcess& p) { p.close_input(); }},
      {"a line on the input, output unread", false, [](StandInProcess& p) { p.write_input("stop\n"); }},
      {"stop signal, output read", true, [](StandInProcess& p) { p.signal(SIGTERM); }},
  };
  // Used only to probe from this process whether the names still exist.
  PosixSharedObjects objects;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way_out);
    // Unique per process and case, e.g. pid 4242 and case 0 give "-4242-0", so parallel runs and
    // earlier cases never share names.
    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(n++);
    const vx::IrsdkNames names{"Local\\TolvekStandInMemory-" + suffix, "Local\\TolvekStandInEvent-" + suffix};
    {
      StandInProcess first(names);
      // "ready" is the sign that the objects exist; ASSERT stops here because every later check
      // would be meaningless without them.
      ASSERT_EQ(first.read_output(true), "ready\n");
      ASSERT_NE(objects.open_view(names.memory), nullptr);
      if (!c.output_read) first.close_output();
      c.stop(first);
      if (c.output_read) {
        EXPECT_EQ(first.read_output(false), "done\n");
      }
      EXPECT_EQ(first.wait_for_end(), "exit 0");
      EXPECT_EQ(objects.open_view(names.memory), nullptr) << "the memory is left behind";
      EXPECT_EQ(objects.open_event(names.event), nullptr) << "the event is left behind";
    }
    // The first's scope has ended, so its destructor has closed the pipes and nothing of it is
    // left running.
    StandInProcess second(names);
    EXPECT_EQ(second.read_output(true), "ready\n") << "the names could not be taken again";
    // End of input is the way out for the second run in every case.
    second.close_input();
    EXPECT_EQ(second.read_output(false), "done\n");
    EXPECT_EQ(second.wait_for_end(), "exit 0");
  }
}

}  // namespace
}  // namespace tolvek
