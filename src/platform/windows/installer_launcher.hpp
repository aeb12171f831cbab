// Installers on Windows: opened through the Windows shell with the verb
// "open", shown normally, which also asks for elevation when the installer
// needs it.
#pragma once

#include "platform/installer_launcher.hpp"

namespace tolvek {

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  Result<Unit> launch(const InstallerStart& start) override;
};

// What a result of ShellExecuteW of 32 or less means, for the error text.
std::string shell_execute_error_text(std::intptr_t result);

}  // namespace tolvek
