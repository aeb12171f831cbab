// The requests the start-up thread and the closing sequence make, behind an
// interface so tests can play the core with a scripted one.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "main/layout.hpp"
#include "main/result.hpp"

namespace tolvek {

class CoreLink {
 public:
  virtual ~CoreLink() = default;
  virtual Result<Layout> fetch_layout() = 0;
  virtual Result<std::uint64_t> post_layout(const nlohmann::json& body) = 0;
  // The body of GET /api/language.
  virtual Result<std::string> language() = 0;
  virtual Result<Unit> post_overlays(bool hidden) = 0;
  virtual Result<Unit> post_quit() = 0;
};

// The core on its loopback address.
class HttpCoreLink final : public CoreLink {
 public:
  explicit HttpCoreLink(std::string base_url);

  Result<Layout> fetch_layout() override;
  Result<std::uint64_t> post_layout(const nlohmann::json& body) override;
  Result<std::string> language() override;
  Result<Unit> post_overlays(bool hidden) override;
  Result<Unit> post_quit() override;

 private:
  std::string base_url_;
};

// The tray speaks Spanish when the answer is a JSON object whose "language"
// is a text beginning "es"; any failure means English.
bool is_spanish(const Result<std::string>& language_answer);

}  // namespace tolvek
