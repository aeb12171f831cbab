// What the Windows tests share: the test child program beside them, fresh
// folders, files and their access lists.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/private_security.hpp"

namespace tolvek::test {

// The folder of the running test program.
inline std::filesystem::path test_program_dir() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
}

// The test child (see test_child/test_child.cpp).
inline std::filesystem::path test_child_program() { return test_program_dir() / L"windows_test_child.exe"; }

// Whether the process is gone, or goes within `milliseconds`; a bound for a
// system that is slow to tear it down, not a measured time.
inline bool process_ends_within(DWORD pid, DWORD milliseconds) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

// Ends a process the test started, if it still runs, so that a failed test
// leaves nothing behind to hold its output open.
inline void end_process(DWORD pid) {
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  ::TerminateProcess(process, 0);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
}

// The whole file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A new empty folder in the temporary folder.
inline std::filesystem::path fresh_temp_dir() {
  for (int i = 0;; ++i) {
    auto dir = std::filesystem::temp_directory_path() /
               (L"tolvek-win-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(i));
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

// Whether the folder is the current user's and its access list grants
// nobody else anything. SYSTEM is let through: the compatibility layer the
// tests run in always shows it, whatever list the folder was given.
inline bool grants_only_the_current_user(const std::filesystem::path& dir) {
  const tolvek::NamedSecurity security(dir);
  if (!security.read()) return false;
  const PSID owner = security.owner();
  ACL* const dacl = security.dacl();
  auto user = tolvek::current_user_sid();
  std::vector<BYTE> system(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(system.size());
  ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &size);
  bool only = dacl != nullptr && owner != nullptr && ::EqualSid(owner, user.data());
  bool user_granted = false;
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    only = ::GetAce(dacl, i, &entry) != 0;
    if (!only) break;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = const_cast<DWORD*>(&ace->SidStart);
    if (::EqualSid(sid, user.data())) {
      user_granted = (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    } else {
      only = ::EqualSid(sid, system.data());
    }
  }
  return only && user_granted;
}

}  // namespace tolvek::test
