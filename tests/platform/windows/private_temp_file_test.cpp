/*
 * Tests the private temporary file helper. Each call writes the bytes unchanged into a new folder
 * under the temporary directory that only the current user may open, and removing the file also
 * removes that folder. An existing folder is refused, and only plain file names are accepted.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log_files.hpp"
#include "platform/installer_launcher.hpp"
#include "platform/windows/private_security.hpp"
#include "windows_test_support.hpp"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using test::read_file;

TEST(WindowsPrivateTempFile, EachFileGetsAFreshFolderOnlyThisUserCanOpen) {
  const std::vector<std::uint8_t> bytes{'M', 'Z', 0, 0xFF, '\n'};
  const auto first = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  const auto second = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first.value().parent_path(), second.value().parent_path());
  EXPECT_EQ(first.value().filename(), L"tolvek-setup.exe");
  // Appending "x" and taking the parent gives the temporary directory without a trailing
  // separator, so it can be compared with the parent of the new folder.
  EXPECT_EQ(first.value().parent_path().parent_path(), (platform::temp_directory() / L"x").parent_path());
  EXPECT_EQ(read_file(first.value()), std::string("MZ\0\xFF\n", 5));
  EXPECT_TRUE(test::grants_only_the_current_user(first.value().parent_path()));
  for (const auto& file : {first.value(), second.value()}) {
    platform::remove_private_temp_file(file);
    EXPECT_FALSE(fs::exists(file.parent_path()));
  }
}

TEST(WindowsPrivateTempFile, AnExistingFolderIsNeverReused) {
  const auto made = platform::write_private_temp_file("tolvek-setup.msi", std::vector<std::uint8_t>{1});
  ASSERT_TRUE(made.ok()) << made.error();
  const auto dir = made.value().parent_path();
  const auto again = make_private_directory(dir);
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.error().find("cannot make"), std::string::npos) << again.error();
  platform::remove_private_temp_file(made.value());
}

TEST(WindowsPrivateTempFile, OnlyAPlainFileNameIsTaken) {
  const std::vector<std::uint8_t> bytes{'M', 'Z'};
  // Refused: empty and dot names, any path separator or drive prefix, a wildcard, and a name that
  // is not valid UTF-8.
  for (const char* name :
       {"", ".", "..", "..\\x.exe", "a/b.exe", "C:x.exe", "a\\b.exe", "x?.exe", "bad\xFF.exe"}) {
    EXPECT_FALSE(platform::write_private_temp_file(name, bytes).ok()) << name;
  }
}

}  // namespace
}  // namespace tolvek
