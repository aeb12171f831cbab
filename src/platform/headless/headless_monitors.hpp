// Monitors of a machine without a screen: none, unless a test sets some.
#pragma once

#include <mutex>

#include "platform/headless/headless_journal.hpp"
#include "platform/monitors.hpp"

namespace tolvek {

class HeadlessMonitors final : public Monitors {
 public:
  explicit HeadlessMonitors(HeadlessJournal& journal) : journal_(journal) {}

  // Listing is not journalled (the shell looks every few seconds); the
  // failure switch "monitors list" still applies.
  Result<std::vector<Monitor>> list() override;
  void set(std::vector<Monitor> monitors);

 private:
  HeadlessJournal& journal_;
  std::mutex mutex_;
  std::vector<Monitor> monitors_;
};

}  // namespace tolvek
