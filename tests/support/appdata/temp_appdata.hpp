#pragma once

#include <filesystem>
#include <string>

namespace tolvek::test {

// A private APPDATA folder for one test: tests run in parallel processes and
// must not share a log file. Restores the variable and removes the folder.
class TempAppData {
 public:
  TempAppData();
  ~TempAppData();
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path log_file() const { return dir_ / "Tolvek" / "tolvek.log"; }

 private:
  std::filesystem::path dir_;
  bool had_old_ = false;
  std::string old_;
};

// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// A fresh empty folder under the temporary folder.
std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace tolvek::test
