/*
 * Sends the updater-key report to the core, logging a missing key and any failed post.
 */
#include "updater/cycle/update_reports.hpp"

#include "base/log.hpp"

namespace tolvek {

void report_updater_key(bool key_present, CoreLink& core) {
  if (!key_present) log_line("updates: this build has no updater key; the page offers the download");
  if (auto posted = core.post_update_report({{"updater", key_present}}); !posted) {
    log_line("updates: " + posted.error());
  }
}

}  // namespace tolvek
