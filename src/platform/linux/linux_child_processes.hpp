// Child processes on Linux: forked into a new process group, with the
// parent-death signal set so that no child outlives the shell, output read
// through pipes. A kill ends the whole group, also after the first process
// has ended; that process is collected once it has ended and its handle is
// gone, never before.
#pragma once

#include "platform/child_process.hpp"

namespace tolvek {

class LinuxChildProcesses final : public ChildProcesses {
 public:
  Result<std::filesystem::path> sidecar(const std::string& name) override;
  Result<SpawnedChild> spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args) override;
};

}  // namespace tolvek
