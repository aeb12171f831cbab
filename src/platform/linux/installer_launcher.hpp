// Installers on Linux: the product ships a Windows installer only, so none
// is started here; the update then fails with a clear text.
#pragma once

#include "platform/installer_launcher.hpp"

namespace tolvek {

class LinuxInstallerLauncher final : public InstallerLauncher {
 public:
  Result<Unit> launch(const InstallerStart& start) override;
};

}  // namespace tolvek
