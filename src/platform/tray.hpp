// The notification-area icon and its menu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/web_windows.hpp"

namespace tolvek {

class TrayMenuItem {
 public:
  virtual ~TrayMenuItem() = default;
  virtual std::string id() const = 0;
  virtual Result<Unit> set_text(const std::string& text) = 0;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { down, up };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::up;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  // The application's default window icon, when it has one.
  bool with_default_icon = false;
  bool menu_on_left_click = true;
};

class Tray {
 public:
  using MenuHandler = std::function<void(const std::string& item_id)>;
  using IconHandler = std::function<void(const TrayIconEvent&)>;

  virtual ~Tray() = default;
  virtual bool has_default_icon() const = 0;
  virtual Result<std::shared_ptr<TrayMenuItem>> make_item(const std::string& id, const std::string& text) = 0;
  virtual Result<Unit> make_menu(const std::vector<std::shared_ptr<TrayMenuItem>>& items) = 0;
  // Shows the icon with the menu made last; the handlers run on the
  // event-loop thread.
  virtual Result<Unit> build(const TrayOptions& options, MenuHandler on_menu, IconHandler on_icon) = 0;
  // Whether anything on the desktop shows the built icon now; the error says
  // why not. A tray that the desktop starts later still shows the icon then.
  virtual Result<Unit> shown() = 0;
};

}  // namespace tolvek
