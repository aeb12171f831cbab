// The X server as a user's eyes see it: top-level windows by title, their
// properties and geometry, pixels of the screen, screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Xlib's own header defines macros (None, Bool, Status) that clash with
// other code: only this file's implementation includes it.
struct _XDisplay;

namespace tolvek::test {

// An X window's id.
using Window = unsigned long;

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct WindowFacts {
  int x = 0;  // on the screen
  int y = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
  bool mapped = false;
  std::vector<std::string> states;  // _NET_WM_STATE atom names
  std::optional<bool> takes_input;  // WM_HINTS input, when given
  std::optional<bool> decorated;    // _MOTIF_WM_HINTS decorations, when given
  int input_rectangles = -1;        // of the input shape
};

class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool open() const { return display_ != nullptr; }

  // The top-level window whose _NET_WM_NAME is `title`, also inside a
  // window manager's frame; 0 when none.
  Window find(const std::string& title);
  WindowFacts facts(Window window);
  Rgb pixel(int x, int y);
  // The whole screen as a PNG file; false when it could not be written.
  bool screenshot(const std::filesystem::path& file);

  // Holds the key (an X key name such as "F6") without modifiers on the
  // root window, as another program holding it would; false when refused.
  bool grab_key(const std::string& key);
  void release_key(const std::string& key);
  // Presses the window's close button: the window manager's request to close.
  void request_close(Window window);
  // Locks or unlocks NumLock.
  void set_num_lock(bool on);
  // Gives the keyboard to the window under the pointer, as on a screen
  // without a window manager.
  void focus_under_pointer();

 private:
  std::string name_of(Window window);
  Window find_below(Window parent, const std::string& title, int depth);
  _XDisplay* display_ = nullptr;
};

}  // namespace tolvek::test
