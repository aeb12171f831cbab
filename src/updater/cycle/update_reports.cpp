#include "updater/cycle/update_reports.hpp"

#include "base/log.hpp"

namespace tolvek {

Result<CoreAnswer> post_update_status(const nlohmann::json& report, std::string_view base_url,
                                      AnswerUse answer) {
  const auto& route = answer == AnswerUse::Read ? routes::update_downloaded : routes::update_report;
  return core_post(route, {{"shell", report}}, base_url);
}

void report_updater_key(bool key_present, std::string_view base_url) {
  if (!key_present) log_line("updates: this build has no updater key; the page offers the download");
  if (auto posted = post_update_status({{"updater", key_present}}, base_url); !posted) {
    log_line("updates: " + posted.error());
  }
}

}  // namespace tolvek
