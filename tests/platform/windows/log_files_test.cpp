/*
 * Tests where the log file lives and how it is written on Windows, along with the platform helpers
 * behind it: environment lookups, the temporary folder, private folder creation and checks, and
 * the seconds clock. ScopedVariable and TempAppData point APPDATA or TMP at a fresh folder for one
 * test and restore the variable afterwards, so log_path resolves inside that folder. Each log test
 * calls reset_log first, so the file starts empty.
 */
#include "base/log_files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "windows_test_support.hpp"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using test::fresh_temp_dir;
using test::grants_only_the_current_user;
using test::read_file;

// Sets or clears an environment variable for one test, and puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    // 32768 characters holds any environment variable's value; a result of 0 leaves old_ empty, so
    // the destructor removes the variable.
    std::wstring old(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
    if (length > 0) old_ = old.substr(0, length);
    ::SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// A private APPDATA folder for one test, removed afterwards.
class TempAppData {
 public:
  // dir_ is declared before variable_, so the path exists before APPDATA is pointed at it; the
  // destructor body removes the folder before variable_ puts APPDATA back.
  TempAppData() : dir_(fresh_temp_dir()), variable_(L"APPDATA", dir_.c_str()) {}
  ~TempAppData() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }
  fs::path log_file() const { return dir_ / L"Tolvek" / L"tolvek.log"; }

 private:
  fs::path dir_;
  ScopedVariable variable_;
};

TEST(WindowsLogFiles, TheLogLivesUnderAppDataInAFolderOnlyTheUserCanOpen) {
  TempAppData appdata;
  ASSERT_EQ(log_path(), appdata.log_file());
  reset_log();
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  log_line("Tolvek 0.1.0");
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  // A message with a line feed becomes two lines in the file; the parsing below keeps an unstamped
  // line as it is, so "b" is still found.
  log_line("panic: a\nb");
  log_line("");
  log_line("caf\xC3\xA9");

  const std::string text = read_file(appdata.log_file());
  const auto close = text.find("] ");
  ASSERT_NE(close, std::string::npos) << text;
  ASSERT_EQ(text.front(), '[');
  const auto seconds = std::stoull(text.substr(1, close - 1));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  const std::string stamp = "[" + std::to_string(seconds) + "] ";
  const std::string later = text.substr(text.find('\n') + 1);
  // Only the first line is compared with its stamp, whose seconds must lie between the two time()
  // readings taken around the write.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), stamp + "Tolvek 0.1.0\n");
  // The later lines may carry the next second's stamp: compare without it.
  std::vector<std::string> messages;
  std::istringstream lines(later);
  for (std::string line; std::getline(lines, line);) {
    const bool stamped = line.starts_with("[") && line.find("] ") != std::string::npos;
    messages.push_back(stamped ? line.substr(line.find("] ") + 2) : line);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"panic: a", "b", "", "caf\xC3\xA9"}));
  EXPECT_EQ(text.find('\r'), std::string::npos) << "line feeds only";

  EXPECT_TRUE(grants_only_the_current_user(appdata.log_file().parent_path()));
}

TEST(WindowsLogFiles, ANewRunEmptiesTheLogAndADeletedLogStaysDeleted) {
  TempAppData appdata;
  reset_log();
  log_line("earlier run");
  reset_log();
  log_line("Tolvek 0.1.0");
  const std::string text = read_file(appdata.log_file());
  EXPECT_EQ(text.find("earlier run"), std::string::npos);
  EXPECT_NE(text.find("] Tolvek 0.1.0\n"), std::string::npos);

  // Once the file is deleted during a run, further logging does not create it again.
  ASSERT_TRUE(fs::remove(appdata.log_file()));
  log_line("lost");
  EXPECT_FALSE(fs::exists(appdata.log_file()));
}

TEST(WindowsLogFiles, LinesFromManyThreadsLandWhole) {
  TempAppData appdata;
  reset_log();
  const std::string body(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &body] {
      for (int i = 0; i < 50; ++i) log_line("thread " + std::to_string(t) + " " + body);
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read_file(appdata.log_file()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Every line must end with the full 200-character body, so a line split by or mixed with
    // another thread's shows up; 4 threads × 50 lines gives the 200 expected.
    ASSERT_EQ(line.substr(line.size() - body.size() - 1), " " + body) << line;
  }
  EXPECT_EQ(count, 200);
}

TEST(WindowsLogFiles, WithoutAppDataTheLogGoesToTheTemporaryFolder) {
  const fs::path temp = fresh_temp_dir();
  ScopedVariable tmp(L"TMP", temp.c_str());
  // Passing nullptr removes APPDATA for the test; TMP then decides both the temporary folder,
  // returned with a trailing separator, and the log's place.
  ScopedVariable appdata(L"APPDATA", nullptr);
  EXPECT_EQ(platform::environment_path("APPDATA"), std::nullopt);
  EXPECT_EQ(platform::temp_directory(), temp / L"");
  EXPECT_EQ(log_path(), temp / L"Tolvek" / L"tolvek.log");
  std::error_code ignored;
  fs::remove_all(temp, ignored);
}

TEST(WindowsLogFiles, AFolderForPrivateFilesIsMissingOrTheUsersAlone) {
  const fs::path base = fresh_temp_dir();
  // A missing folder is accepted, as are the folders create_private_directories makes at every
  // level.
  EXPECT_TRUE(platform::safe_for_private_files(base / L"missing"));

  platform::create_private_directories(base / L"made" / L"deeper");
  EXPECT_TRUE(grants_only_the_current_user(base / L"made"));
  EXPECT_TRUE(grants_only_the_current_user(base / L"made" / L"deeper"));
  EXPECT_TRUE(platform::safe_for_private_files(base / L"made" / L"deeper"));

  std::ofstream(base / L"file") << "not a folder";
  EXPECT_FALSE(platform::safe_for_private_files(base / L"file"));

  // A folder everyone may write to, as another user could have left it.
  const fs::path shared = base / L"shared";
  ASSERT_TRUE(fs::create_directory(shared));
  // The security set below gives the folder a DACL built from a single full-access entry for
  // Everyone, inherited by anything inside it.
  std::vector<BYTE> everyone(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(everyone.size());
  ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &size));
  EXPLICIT_ACCESSW grant{};
  grant.grfAccessPermissions = FILE_ALL_ACCESS;
  grant.grfAccessMode = SET_ACCESS;
  grant.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.ptstrName = reinterpret_cast<wchar_t*>(everyone.data());
  ACL* acl = nullptr;
  ASSERT_EQ(::SetEntriesInAclW(1, &grant, nullptr, &acl), ERROR_SUCCESS);
  std::wstring name = shared.native();
  ASSERT_EQ(::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    acl, nullptr),
            ERROR_SUCCESS);
  ::LocalFree(acl);
  EXPECT_FALSE(platform::safe_for_private_files(shared));

  std::error_code ignored;
  fs::remove_all(base, ignored);
}

TEST(WindowsLogFiles, TheClockCountsSecondsSince1970) {
  // The platform clock must agree with time() to the second, so it is read between two calls of
  // time().
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const auto now = platform::seconds_since_1970();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tolvek
