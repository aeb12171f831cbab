// The one way to the core: every request the shell makes goes through this
// interface, which holds the core's base address; tests replace it with a
// scripted core or point the HTTP one at a peer of their own.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.hpp"
#include "core_link/core_request.hpp"
#include "core_link/layout.hpp"

namespace tolvek {

class CoreLink {
 public:
  virtual ~CoreLink() = default;
  // Where the core serves its API and its pages.
  virtual const std::string& base_url() const = 0;
  virtual Result<Layout> fetch_layout() = 0;
  virtual Result<std::uint64_t> post_layout(const nlohmann::json& body) = 0;
  // The body of GET /api/language.
  virtual Result<std::string> language() = 0;
  virtual Result<Unit> post_overlays(bool hidden) = 0;
  virtual Result<Unit> post_quit() = 0;
  // POST /api/screens with the monitor document.
  virtual Result<Unit> post_screens(const nlohmann::json& body) = 0;
  // POST /api/live {"next": true}.
  virtual Result<Unit> post_next_rival() = 0;
  // POST /api/controls with one button press.
  virtual Result<Unit> post_controls(const nlohmann::json& press) = 0;
  // POST /api/vx_force {"report": report}; the body of the answer, the
  // force-feedback settings.
  virtual Result<std::string> post_vx_force_report(const nlohmann::json& report) = 0;
  // The body of GET /api/update/shell: where this shell's updates are.
  virtual Result<std::string> fetch_update_endpoint() = 0;
  // POST /api/update {"shell": report}; the answer is not read.
  virtual Result<Unit> post_update_report(const nlohmann::json& report) = 0;
  // POST /api/update {"shell": {"state": "downloaded"}}; the body of the
  // answer, whether the update may be installed now.
  virtual Result<std::string> post_update_downloaded() = 0;
};

// The core on its loopback address.
class HttpCoreLink final : public CoreLink {
 public:
  explicit HttpCoreLink(std::string base_url = std::string(CORE_BASE_URL));

  const std::string& base_url() const override { return base_url_; }
  Result<Layout> fetch_layout() override;
  Result<std::uint64_t> post_layout(const nlohmann::json& body) override;
  Result<std::string> language() override;
  Result<Unit> post_overlays(bool hidden) override;
  Result<Unit> post_quit() override;
  Result<Unit> post_screens(const nlohmann::json& body) override;
  Result<Unit> post_next_rival() override;
  Result<Unit> post_controls(const nlohmann::json& press) override;
  Result<std::string> post_vx_force_report(const nlohmann::json& report) override;
  Result<std::string> fetch_update_endpoint() override;
  Result<Unit> post_update_report(const nlohmann::json& report) override;
  Result<std::string> post_update_downloaded() override;

 private:
  // A POST whose answer only has to succeed.
  Result<Unit> posted(const CoreRoute& route, const nlohmann::json& body);

  std::string base_url_;
};

// The tray speaks Spanish when the answer is a JSON object whose "language"
// is a text beginning "es"; any failure means English.
bool is_spanish(const Result<std::string>& language_answer);

}  // namespace tolvek
