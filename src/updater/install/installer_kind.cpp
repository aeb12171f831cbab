/*
 * Tells an executable from an installer package by the download's first bytes, and gives each kind
 * its file extension and its switches.
 */
#include "updater/install/installer_kind.hpp"

#include <algorithm>
#include <array>

namespace tolvek {
namespace {

constexpr std::array<std::uint8_t, 8> kCompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

Result<InstallerKind> installer_kind(std::span<const std::uint8_t> bytes) {
  // This test runs first; a download of fewer than two bytes fails both tests and gets the
  // invalid-format text.
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return InstallerKind::executable;
  if (bytes.size() >= kCompoundFileSignature.size() &&
      std::equal(kCompoundFileSignature.begin(), kCompoundFileSignature.end(), bytes.begin())) {
    return InstallerKind::package;
  }
  return Failure{std::string(kBadInstallerText)};
}

std::string_view installer_extension(InstallerKind kind) {
  // Every kind other than executable gets the package extension.
  return kind == InstallerKind::executable ? ".exe" : ".msi";
}

std::vector<std::string> installer_arguments(InstallerKind, std::string_view install_mode) {
  // Both our setup program and a package opened through the system take
  // the same switch.
  if (install_mode == "passive") return {"/passive"};
  return {};
}

}  // namespace tolvek
