/*
 * Runs the Windows installer launcher twice: against a missing file, to check the error text, and
 * against the test child program, to check the exact arguments it receives.
 */
#include "platform/windows/installer_launcher.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "windows_test_support.hpp"

namespace tolvek {
namespace {

TEST(WindowsInstallerLauncher, AMissingInstallerIsAnErrorWithTheShellsReason) {
  WindowsInstallerLauncher launcher;
  const auto started = launcher.launch({test::fresh_temp_dir() / L"tolvek-setup.exe", {"/passive"}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("cannot start "), std::string::npos) << started.error();
  EXPECT_NE(started.error().find("tolvek-setup.exe: the file was not found (ShellExecute 2)"),
            std::string::npos)
      << started.error();
}

TEST(WindowsInstallerLauncher, AProgramIsOpenedWithItsArguments) {
  // The harmless test child in place of an installer: it writes its
  // arguments to a file given as the last of them.
  const auto dir = test::fresh_temp_dir();
  const auto report = dir / L"arguments.txt";
  WindowsInstallerLauncher launcher;
  const auto started =
      launcher.launch({test::test_child_program(), {"args-to-file", "two words", "a\"b\\", report.string()}});
  ASSERT_TRUE(started.ok()) << started.error();
  // The child runs on its own after launch returns, so the test polls up to 200 × 50 ms, about ten
  // seconds, for the final '.' that marks a complete report.
  for (int i = 0; i < 200 && test::read_file(report).find('.') == std::string::npos; ++i) ::Sleep(50);
  EXPECT_EQ(test::read_file(report), "two words\na\"b\\\n.");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace tolvek
