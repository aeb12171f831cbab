// Child processes on Linux: forked into a new process group, with the
// parent-death signal set so that no child outlives the shell, output read
// through pipes, the child reaped by whoever reads its event stream.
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
