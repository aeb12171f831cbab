/*
 * Registers system-wide shortcuts through keybinder and reports each as a press and a release.
 * register_shortcut, on the loop thread, turns a Shortcut into an accelerator, resolves its
 * keycode, binds it with its Binding as callback data and, on the first success, starts filtering
 * root-window events. on_press marks the binding held and reports one press; released clears it
 * when the same keycode comes up. Both report through deliver to the handler from set_handler.
 * Bindings sit in bindings_ as unique_ptr, so the pointers given to keybinder stay valid as the
 * vector grows.
 */
#include "platform/gtk/keybinder_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

namespace tolvek {

// Modifiers are always written in the order Ctrl, Shift, Alt, Super: Control|Alt with key "F5"
// gives "<Ctrl><Alt>F5", and no modifiers give the key alone.
std::string keybinder_accelerator(const Shortcut& shortcut) {
  std::string accelerator;
  if (shortcut.modifiers & kControl) accelerator += "<Ctrl>";
  if (shortcut.modifiers & kShift) accelerator += "<Shift>";
  if (shortcut.modifiers & kAlt) accelerator += "<Alt>";
  if (shortcut.modifiers & kSuper) accelerator += "<Super>";
  return accelerator + shortcut.key;
}

// Reads the key releases that reach the root window while a grabbed key is down.
struct RootWindowKeys {
  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<XEvent*>(native);
    // Returning CONTINUE lets GDK still handle the event as usual.
    if (event->type == KeyRelease) static_cast<KeybinderShortcuts*>(data)->released(event->xkey.keycode);
    return GDK_FILTER_CONTINUE;
  }
};

KeybinderShortcuts::KeybinderShortcuts(GtkApp& app, DesktopTrace trace) : app_(app), trace_(trace) {
  keybinder_init();
  // Keys are matched by the key pressed and the modifiers held. Matching what
  // the key types would count Shift as used up by the letter, and Ctrl+Shift+R
  // would never match.
  keybinder_set_use_cooked_accelerators(FALSE);
}

KeybinderShortcuts::~KeybinderShortcuts() {
  // The filter is removed first because it calls back into this object and reads bindings_.
  if (watching_releases_)
    gdk_window_remove_filter(gdk_get_default_root_window(), &RootWindowKeys::filter, this);
  for (const auto& binding : bindings_)
    keybinder_unbind(binding->accelerator.c_str(), &KeybinderShortcuts::on_press);
}

void KeybinderShortcuts::set_handler(Handler handler) {
  (void)app_.call([this, &handler] {
    handler_ = std::move(handler);
    return true;
  });
}

Result<Unit> KeybinderShortcuts::register_shortcut(const Shortcut& shortcut) {
  auto done = app_.call([this, &shortcut]() -> Result<Unit> {
    auto binding = std::make_unique<Binding>();
    binding->owner = this;
    binding->shortcut = shortcut;
    binding->accelerator = keybinder_accelerator(shortcut);
    guint keyval = 0;
    GdkModifierType modifiers{};
    // Parsing the accelerator just built leaves keyval at 0 when GTK knows no key by that name;
    // the parsed modifiers are not used.
    gtk_accelerator_parse(binding->accelerator.c_str(), &keyval, &modifiers);
    if (keyval == 0) return Failure{"the key " + shortcut.key + " is not known"};
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // The keycode is kept because the release filter sees raw keycodes, not key names.
    binding->keycode = XKeysymToKeycode(display, keyval);
    if (binding->keycode == 0) return Failure{"no key on this keyboard makes " + shortcut.key};
    // If binding fails, the Binding is destroyed on return and nothing is stored or watched.
    if (!keybinder_bind_full(binding->accelerator.c_str(), &KeybinderShortcuts::on_press, binding.get(),
                             nullptr)) {
      return Failure{shortcut_name(shortcut) + " is held by another program"};
    }
    if (!watching_releases_) {
      // Without this, a held key repeats as release and press pairs.
      XkbSetDetectableAutoRepeat(display, True, nullptr);
      gdk_window_add_filter(gdk_get_default_root_window(), &RootWindowKeys::filter, this);
      watching_releases_ = true;
    }
    trace_("shortcut " + shortcut_name(shortcut) + " registered");
    bindings_.push_back(std::move(binding));
    return Unit{};
  });
  if (!done) return Failure{"the event loop has ended"};
  return *done;
}

void KeybinderShortcuts::on_press(const char*, void* data) {
  auto& binding = *static_cast<Binding*>(data);
  // A held key repeats its press: only the first counts.
  if (binding.held) return;
  binding.held = true;
  binding.owner->deliver(binding.shortcut, ShortcutState::pressed);
}

void KeybinderShortcuts::released(unsigned keycode) {
  for (const auto& binding : bindings_) {
    // One release ends every held binding on that keycode: Ctrl+R and Alt+R held together both end
    // when R comes up.
    if (binding->held && binding->keycode == keycode) {
      binding->held = false;
      deliver(binding->shortcut, ShortcutState::released);
    }
  }
}

void KeybinderShortcuts::deliver(const Shortcut& shortcut, ShortcutState state) {
  trace_("shortcut " + shortcut_name(shortcut) +
         (state == ShortcutState::pressed ? " pressed" : " released"));
  if (handler_) app_.guard([&] { handler_(shortcut, state); });
}

}  // namespace tolvek
