#include "platform/windows/windows_child_processes.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/output_lines.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {
namespace {

// What kill gives every process of the job as its exit code.
constexpr UINT kKilledExitCode = 1;

bool job_has_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
    return true;  // unknown: closing it might end someone
  }
  return info.ActiveProcesses > 0;
}

// Closing a job's last handle ends whatever still runs in it. A child whose
// handle was let go must keep running until the shell ends, so its job is
// kept here until it is empty; the system closes the rest with the process.
void keep_job_until_empty(UniqueHandle job) {
  static std::mutex mutex;
  static auto* kept = new std::vector<UniqueHandle>;  // never destroyed: may be used while the process exits
  std::lock_guard lock(mutex);
  std::erase_if(*kept, [](const UniqueHandle& held) { return !job_has_processes(held.get()); });
  if (job_has_processes(job.get())) kept->push_back(std::move(job));
}

// What the handle, the event stream and the two reader threads share.
struct ChildState {
  UniqueHandle process;
  UniqueHandle job;
  DWORD pid = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ChildEvent> pending;
  int open_streams = 2;

  ~ChildState() { keep_job_until_empty(std::move(job)); }

  void add(std::vector<ChildEvent> events, bool stream_ended) {
    {
      std::lock_guard lock(mutex);
      for (auto& event : events) pending.push_back(std::move(event));
      if (stream_ended) --open_streams;
    }
    changed.notify_all();
  }
};

// Reads one output pipe to its end and hands on each line as an event.
void relay(std::shared_ptr<ChildState> state, UniqueHandle pipe, ChildEvent::Kind kind) {
  OutputLineSplitter lines;
  std::array<char, 4096> buffer{};
  std::vector<std::string> pieces;
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
      const DWORD error = ::GetLastError();
      std::vector<ChildEvent> last;
      // A broken pipe is the end of the stream: every writer has gone.
      if (error != ERROR_BROKEN_PIPE) {
        last.push_back({ChildEvent::Kind::error, "could not read output: " + windows_error_text(error), {}});
      }
      if (std::string rest = lines.finish(); !rest.empty()) last.push_back({kind, std::move(rest), {}});
      state->add(std::move(last), true);
      return;
    }
    if (count == 0) continue;  // a writer wrote nothing; the pipe stays open
    pieces.clear();
    lines.feed(std::string_view(buffer.data(), count), pieces);
    std::vector<ChildEvent> events;
    for (auto& piece : pieces) events.push_back({kind, std::move(piece), {}});
    if (!events.empty()) state->add(std::move(events), false);
  }
}

class WindowsChildHandle final : public ChildHandle {
 public:
  WindowsChildHandle(std::shared_ptr<ChildState> state, UniqueHandle input)
      : state_(std::move(state)), input_(std::move(input)) {}

  std::int64_t pid() const override { return state_->pid; }

  Result<Unit> kill() override {
    std::lock_guard lock(mutex_);
    input_.reset();
    if (!::TerminateJobObject(state_->job.get(), kKilledExitCode)) return Failure{last_error_text()};
    return Unit{};
  }

  Result<Unit> write(const std::string& bytes) override {
    std::lock_guard lock(mutex_);
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (!input_.valid()) return Failure{"the input is closed"};
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
      DWORD count = 0;
      if (!::WriteFile(input_.get(), bytes.data() + written, chunk, &count, nullptr))
        return Failure{last_error_text()};
      written += count;
    }
    return Unit{};
  }

 private:
  std::shared_ptr<ChildState> state_;
  std::mutex mutex_;
  UniqueHandle input_;
};

class WindowsChildEvents final : public ChildEvents {
 public:
  explicit WindowsChildEvents(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}

  std::optional<ChildEvent> next() override {
    {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [this] { return !state_->pending.empty() || state_->open_streams == 0; });
      if (!state_->pending.empty()) {
        ChildEvent event = std::move(state_->pending.front());
        state_->pending.pop_front();
        return event;
      }
    }
    if (terminated_) return std::nullopt;
    terminated_ = true;
    // Both streams have ended; the process ends a moment after its last
    // writer closed them.
    ::WaitForSingleObject(state_->process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(state_->process.get(), &code))
      return ChildEvent{ChildEvent::Kind::terminated, {}, {}};
    return ChildEvent{ChildEvent::Kind::terminated, {}, static_cast<std::int32_t>(code)};
  }

 private:
  std::shared_ptr<ChildState> state_;
  bool terminated_ = false;
};

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// A pipe whose `child_end` alone may be inherited, and only by the process
// the handle list names.
bool make_pipe(Pipe& pipe, bool child_reads) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return false;
  pipe.read.reset(read);
  pipe.write.reset(write);
  const HANDLE child_end = child_reads ? read : write;
  return ::SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

// The list of handles the child inherits: its three streams and nothing else
// this process holds, whatever other threads are opening meanwhile.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    ready_ = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         sizeof(HANDLE) * handles_.size(), nullptr, nullptr) != 0;
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (initialised_) ::DeleteProcThreadAttributeList(list());
  }

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<char> storage_;
  bool initialised_ = false;
  bool ready_ = false;
};

UniqueHandle make_kill_on_close_job() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    return {};
  return job;
}

Failure failed(const std::filesystem::path& program, const std::string& why) {
  return Failure{narrow(program.native()) + ": " + why};
}

}  // namespace

Result<std::filesystem::path> WindowsChildProcesses::sidecar(const std::string& name) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) return Failure{"cannot find the shell's own executable: " + last_error_text()};
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  const auto file_name = widen(name + ".exe");
  if (!file_name || file_name->find_first_of(L"\\/:") != std::wstring::npos || name.empty()) {
    return Failure{"not a program name: " + name};
  }
  auto program = std::filesystem::path(self).parent_path() / *file_name;
  const DWORD attributes = ::GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Failure{narrow(program.native()) + ": " + last_error_text()};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Failure{narrow(program.native()) + ": a folder, not a program"};
  }
  return program;
}

Result<SpawnedChild> WindowsChildProcesses::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
  std::vector<std::wstring> arguments;
  for (const auto& arg : args) {
    auto wide = widen(arg);
    // A zero would cut the command line short and drop what follows.
    if (!wide || wide->find(L'\0') != std::wstring::npos) {
      return failed(program, "an argument is not a valid text: " + arg);
    }
    arguments.push_back(std::move(*wide));
  }
  std::wstring command_line = build_command_line(program.native(), arguments);

  Pipe input;
  Pipe output;
  Pipe errors;
  if (!make_pipe(input, true) || !make_pipe(output, false) || !make_pipe(errors, false)) {
    return failed(program, "cannot create pipes: " + last_error_text());
  }
  UniqueHandle job = make_kill_on_close_job();
  if (!job.valid()) return failed(program, "cannot make a job object: " + last_error_text());
  InheritedHandles inherited({input.read.get(), output.write.get(), errors.write.get()});
  if (!inherited.ready()) return failed(program, "cannot name the inherited handles: " + last_error_text());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.read.get();
  startup.StartupInfo.hStdOutput = output.write.get();
  startup.StartupInfo.hStdError = errors.write.get();
  startup.lpAttributeList = inherited.list();
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  // The program is named on its own: no search path, no guessed extension.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP |
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup.StartupInfo, &started)) {
    return failed(program, last_error_text());
  }
  UniqueHandle process(started.hProcess);
  const UniqueHandle thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    const auto why = "cannot put it in a job object: " + last_error_text();
    ::TerminateProcess(process.get(), kKilledExitCode);
    return failed(program, why);
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const auto why = "cannot let it run: " + last_error_text();
    ::TerminateJobObject(job.get(), kKilledExitCode);
    return failed(program, why);
  }
  // The child's ends are its own now: the streams end when the child's
  // copies close.
  input.read.reset();
  output.write.reset();
  errors.write.reset();

  auto state = std::make_shared<ChildState>();
  state->process = std::move(process);
  state->job = std::move(job);
  state->pid = started.dwProcessId;
  std::thread(relay, state, std::move(output.read), ChildEvent::Kind::stdout_bytes).detach();
  std::thread(relay, state, std::move(errors.read), ChildEvent::Kind::stderr_bytes).detach();
  SpawnedChild child;
  child.handle = std::make_unique<WindowsChildHandle>(state, std::move(input.write));
  child.events = std::make_unique<WindowsChildEvents>(state);
  return child;
}

}  // namespace tolvek
