// The monitors GDK knows, in physical pixels. While screens change the list
// may briefly be empty; that is an answer, not a failure.
#pragma once

#include "platform/gtk/gtk_app.hpp"
#include "platform/monitors.hpp"

namespace tolvek {

class GdkMonitors final : public Monitors {
 public:
  explicit GdkMonitors(GtkApp& app) : app_(app) {}
  // Asked of the event loop, answered to the calling thread.
  Result<std::vector<Monitor>> list() override;

 private:
  GtkApp& app_;
};

}  // namespace tolvek
