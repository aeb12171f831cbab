// What kind of installer a download is, told by its first bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

inline constexpr std::string_view kBadInstallerText = "invalid updater binary format";

enum class InstallerKind {
  executable,  // begins "MZ"
  package,     // a Windows Installer package: a compound file
};

Result<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes);

// ".exe" or ".msi".
std::string_view installer_extension(InstallerKind kind);

// The installer's arguments for the install mode ("passive": progress
// shown, no questions asked; any other mode gives none).
std::vector<std::string> installer_arguments(InstallerKind kind, std::string_view install_mode);

}  // namespace tolvek
