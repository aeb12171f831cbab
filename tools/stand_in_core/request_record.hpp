// Writes every request the stand-in core receives to a JSON-lines file, so
// tests can check what the shell sent.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace stand_in {

class RequestRecord {
 public:
  explicit RequestRecord(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  // One line {"method", "path", "x_tolvek", "content_type", "body"}; the body
  // as JSON when it parses, as text otherwise, null when empty.
  void add(const std::string& method, const std::string& path, const std::string& x_tolvek,
           const std::string& content_type, const std::string& body);

 private:
  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
};

}  // namespace stand_in
