/*
 * Keeps the installer's path and the closing flag under one mutex, so the shell's close and each
 * hand-over step never overlap: hold takes a file, start launches it, and drop or close removes
 * it. Once close has set the flag, hold removes whatever it is given, and start and unless_closing
 * run nothing.
 */
#include "updater/install/installer_hand_over.hpp"

#include "platform/installer_launcher.hpp"

namespace tolvek {

Result<Unit> InstallerHandOver::hold(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (closing_) {
    platform::remove_private_temp_file(file);
    return Failure{std::string(kShellClosingText)};
  }
  // A second hold replaces the first and removes the earlier file.
  remove_held();
  file_ = file;
  return Unit{};
}

Result<Unit> InstallerHandOver::start(
    const std::function<Result<Unit>(const std::filesystem::path&)>& launch) {
  std::lock_guard lock(mutex_);
  if (closing_) return Failure{std::string(kShellClosingText)};
  if (!file_) return Failure{"no installer to start"};
  auto started = launch(*file_);
  // The installer runs from its file now; it is no longer ours to remove.
  if (started) file_.reset();
  return started;
}

void InstallerHandOver::drop() noexcept {
  std::lock_guard lock(mutex_);
  remove_held();
}

bool InstallerHandOver::unless_closing(const std::function<void()>& step) {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  step();
  return true;
}

void InstallerHandOver::close() noexcept {
  std::lock_guard lock(mutex_);
  closing_ = true;
  remove_held();
}

std::optional<std::filesystem::path> InstallerHandOver::held() const {
  std::lock_guard lock(mutex_);
  return file_;
}

void InstallerHandOver::remove_held() noexcept {
  if (file_) platform::remove_private_temp_file(*file_);
  file_.reset();
}

}  // namespace tolvek
