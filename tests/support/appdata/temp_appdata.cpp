/*
 * Gives each test its own APPDATA. The constructor makes a randomly named temporary folder,
 * remembers any earlier value of the variable and points the variable at the folder. The
 * destructor restores or unsets the variable and deletes the folder.
 */
#include "support/appdata/temp_appdata.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace tolvek::test {

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::random_device random;
  for (;;) {
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    // create_directory returns false when the name already exists, so a clash simply draws another
    // random number.
    if (std::filesystem::create_directory(dir)) return dir;
  }
}

TempAppData::TempAppData() : dir_(make_temp_dir("tolvek-test-")) {
  if (const char* old = std::getenv("APPDATA")) {
    had_old_ = true;
    old_ = old;
  }
  ::setenv("APPDATA", dir_.c_str(), 1);
}

TempAppData::~TempAppData() {
  if (had_old_) {
    ::setenv("APPDATA", old_.c_str(), 1);
  } else {
    ::unsetenv("APPDATA");
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace tolvek::test
