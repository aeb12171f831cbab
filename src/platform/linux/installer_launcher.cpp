/*
 * Writes an installer's bytes into a fresh private folder under the temp directory, and removes
 * that file and folder again. The Linux launcher itself starts no installer and answers a failure
 * naming the file.
 */
#include "platform/linux/installer_launcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <string>
#include <system_error>

#include "platform/linux/unique_fd.hpp"

namespace tolvek {

Result<Unit> LinuxInstallerLauncher::launch(const InstallerStart& start) {
  return Failure{"cannot start " + start.file.filename().string() +
                 ": the product's installer is a Windows program and this build runs on Linux"};
}

namespace platform {
namespace {

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Result<std::filesystem::path> write_private_temp_file(std::string_view file_name,
                                                      std::span<const std::uint8_t> bytes) {
  const std::filesystem::path name(file_name);
  // Rejects any name with a folder part, so the file can land only inside the new folder: "a/b"
  // differs from its filename "b", and "." and ".." would name folders.
  if (name.empty() || name != name.filename() || name == "." || name == "..") {
    return Failure{"the installer's file name is not a plain name"};
  }
  // mkdtemp makes a fresh folder with mode 0700 under a name nobody could
  // have taken before.
  std::error_code no_temp;
  auto temp = std::filesystem::temp_directory_path(no_temp);
  if (no_temp) temp = "/tmp";
  std::string pattern = (temp / "tolvek-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return Failure{os_error("cannot make the installer's folder")};
  const std::filesystem::path file = std::filesystem::path(pattern) / name;
  // O_EXCL and O_NOFOLLOW make the open fail rather than reuse or follow anything already at that
  // path; mode 0700 lets the file be run.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd.valid()) {
    const auto error = os_error("cannot create " + file.string());
    ::rmdir(pattern.c_str());
    return Failure{error};
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto step = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried; a zero or failed write removes the file and its
    // folder.
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      const auto error = os_error("cannot write " + file.string());
      fd.reset();
      remove_private_temp_file(file);
      return Failure{error};
    }
    written += static_cast<std::size_t>(step);
  }
  // The bytes are flushed to disk before the path is answered; a failed flush also removes
  // everything.
  if (::fsync(fd.get()) != 0) {
    const auto error = os_error("cannot write " + file.string());
    fd.reset();
    remove_private_temp_file(file);
    return Failure{error};
  }
  return file;
}

// Removes the file first, then the folder mkdtemp made for it; rmdir leaves the folder when
// anything else is still in it.
void remove_private_temp_file(const std::filesystem::path& file) noexcept {
  ::unlink(file.c_str());
  ::rmdir(file.parent_path().c_str());
}

}  // namespace platform
}  // namespace tolvek
