// Child processes on Windows: started suspended, put in a job object of their
// own that ends them when the shell's last handle to it closes (also when the
// shell is killed), then let go; output read through pipes by one thread per
// stream.
#pragma once

#include "platform/child_process.hpp"

namespace tolvek {

class WindowsChildProcesses final : public ChildProcesses {
 public:
  // "<name>.exe" beside the shell's executable, where the installer puts the
  // programs shipped with the shell.
  Result<std::filesystem::path> sidecar(const std::string& name) override;
  Result<SpawnedChild> spawn(const std::filesystem::path& program, const std::vector<std::string>& args) override;
};

}  // namespace tolvek
