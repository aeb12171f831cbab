/*
 * Journals tray setup and passes the user's injected clicks to handlers. make_item gives items
 * that journal their changes and keep their own text, make_menu stores the item list, and build
 * copies that list into the shown menu and takes the handlers. Only a menu made before build is
 * the one text_of searches. Handlers are copied under the lock and called outside it.
 */
#include "platform/headless/headless_tray.hpp"

namespace tolvek {
namespace {

class HeadlessMenuItem final : public TrayMenuItem {
 public:
  HeadlessMenuItem(HeadlessJournal& journal, std::string id, std::string text)
      : journal_(journal), id_(std::move(id)), text_(std::move(text)) {}

  std::string id() const override { return id_; }
  // The text changes only when the journal accepts the change, so a failed set_text leaves text()
  // as it was.
  Result<Unit> set_text(const std::string& text) override {
    auto done = journal_.record("tray item " + id_ + " text " + text);
    if (done) {
      std::lock_guard lock(mutex_);
      text_ = text;
    }
    return done;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  HeadlessJournal& journal_;
  const std::string id_;
  std::mutex mutex_;
  std::string text_;
};

}  // namespace

Result<std::shared_ptr<TrayMenuItem>> HeadlessTray::make_item(const std::string& id,
                                                              const std::string& text) {
  // The journal's failure is wrapped again because this result type differs from Result<Unit>.
  if (auto done = journal_.record("tray item " + id + " " + text); !done) return Failure{done.error()};
  return std::shared_ptr<TrayMenuItem>(std::make_shared<HeadlessMenuItem>(journal_, id, text));
}

Result<Unit> HeadlessTray::make_menu(const std::vector<std::shared_ptr<TrayMenuItem>>& items) {
  std::string ids;
  // Items "open" and "quit" give "tray menu open,quit"; an empty list journals "tray menu ".
  for (const auto& item : items) ids += (ids.empty() ? "" : ",") + item->id();
  if (auto done = journal_.record("tray menu " + ids); !done) return done;
  std::lock_guard lock(mutex_);
  menu_ = items;
  return Unit{};
}

Result<Unit> HeadlessTray::build(const TrayOptions& options, MenuHandler on_menu, IconHandler on_icon) {
  auto done = journal_.record("tray build " + options.id + " tooltip=" + options.tooltip +
                              " icon=" + (options.with_default_icon ? "default" : "none") +
                              " menu_on_left_click=" + (options.menu_on_left_click ? "on" : "off"));
  if (!done) return done;
  std::lock_guard lock(mutex_);
  // The copy shares the item objects, so a set_text after build shows in text_of.
  shown_menu_ = menu_;
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);
  return Unit{};
}

Result<Unit> HeadlessTray::shown() { return journal_.check("tray shown"); }

void HeadlessTray::choose(const std::string& item_id) {
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_menu_;
  }
  (void)journal_.record("tray chosen " + item_id);
  if (handler) handler(item_id);
}

void HeadlessTray::icon_event(const TrayIconEvent& event) {
  IconHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = on_icon_;
  }
  if (handler) handler(event);
}

std::string HeadlessTray::text_of(const std::string& item_id) {
  std::lock_guard lock(mutex_);
  for (const auto& item : shown_menu_) {
    if (item->id() == item_id) return static_cast<HeadlessMenuItem&>(*item).text();
  }
  return {};
}

}  // namespace tolvek
