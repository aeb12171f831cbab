// A tray without a screen: journalled, with the user's clicks injected.
#pragma once

#include <memory>
#include <mutex>

#include "platform/headless/headless_journal.hpp"
#include "platform/tray.hpp"

namespace tolvek {

class HeadlessTray final : public Tray {
 public:
  explicit HeadlessTray(HeadlessJournal& journal) : journal_(journal) {}

  bool has_default_icon() const override { return false; }
  Result<std::shared_ptr<TrayMenuItem>> make_item(const std::string& id, const std::string& text) override;
  Result<Unit> make_menu(const std::vector<std::shared_ptr<TrayMenuItem>>& items) override;
  Result<Unit> build(const TrayOptions& options, MenuHandler on_menu, IconHandler on_icon) override;
  // Always, unless a failure switch of "tray shown" says otherwise.
  Result<Unit> shown() override;

  // The user chooses a menu item, or acts on the icon. Nothing happens
  // before the tray is built.
  void choose(const std::string& item_id);
  void icon_event(const TrayIconEvent& event);
  // The current text of a menu item of the built tray; empty when none.
  std::string text_of(const std::string& item_id);

 private:
  HeadlessJournal& journal_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<TrayMenuItem>> menu_;
  std::vector<std::shared_ptr<TrayMenuItem>> shown_menu_;
  MenuHandler on_menu_;
  IconHandler on_icon_;
};

}  // namespace tolvek
