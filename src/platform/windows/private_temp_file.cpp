// The installer's file on Windows: a folder made new under a fresh name in the
// temporary folder with an access list of the current user alone, then the
// file created new inside it.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <random>

#include "base/log_files.hpp"
#include "platform/installer_launcher.hpp"
#include "platform/windows/private_security.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek::platform {
namespace {

// Fresh names are drawn until one is free; a folder already there is never
// taken, whoever made it.
constexpr int kFolderAttempts = 16;

std::wstring random_suffix() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> draw;
  const std::uint64_t value = draw(random) ^ (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  wchar_t text[17] = {};
  ::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(value));
  return text;
}

Result<std::filesystem::path> make_fresh_folder() {
  const auto temp = temp_directory();
  std::string last_error;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const auto dir = temp / (L"tolvek-update-" + random_suffix());
    auto made = make_private_directory(dir);
    if (made) return dir;
    last_error = made.error();
    // Only a name already taken is worth another draw.
    if (::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  return Failure{"cannot make the installer's folder: " + last_error};
}

}  // namespace

Result<std::filesystem::path> write_private_temp_file(std::string_view file_name,
                                                      std::span<const std::uint8_t> bytes) {
  const auto wide_name = widen(file_name);
  if (!wide_name || wide_name->empty() || *wide_name == L"." || *wide_name == L".." ||
      wide_name->find_first_of(L"\\/:*?\"<>|") != std::wstring::npos ||
      wide_name->find(L'\0') != std::wstring::npos) {
    return Failure{"the installer's file name is not a plain name"};
  }
  auto folder = make_fresh_folder();
  if (!folder) return Failure{folder.error()};
  const auto file = folder.value() / *wide_name;
  // Create-new: the file cannot be there already, nor be a link.
  UniqueHandle handle(
      ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const auto error = "cannot create " + narrow(file.native()) + ": " + last_error_text();
    ::RemoveDirectoryW(folder.value().c_str());
    return Failure{error};
  }
  std::size_t written = 0;
  bool whole = true;
  while (whole && written < bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 24));
    DWORD count = 0;
    whole = ::WriteFile(handle.get(), bytes.data() + written, chunk, &count, nullptr) && count > 0;
    written += count;
  }
  if (!whole || !::FlushFileBuffers(handle.get())) {
    const auto error = "cannot write " + narrow(file.native()) + ": " + last_error_text();
    handle.reset();
    remove_private_temp_file(file);
    return Failure{error};
  }
  return file;
}

void remove_private_temp_file(const std::filesystem::path& file) noexcept {
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(file.parent_path().c_str());
}

}  // namespace tolvek::platform
