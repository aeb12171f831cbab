/*
 * Reads the X server the way a user sees it, over one Xlib connection opened at construction and
 * closed at destruction. Finding a window by title walks the window tree two levels down from the
 * root and compares each window's _NET_WM_NAME, so a client window inside a window manager's frame
 * is found too. Window facts combine attributes, root-relative coordinates, the _NET_WM_STATE and
 * _MOTIF_WM_HINTS properties, WM_HINTS and the input shape. Pixels and screenshots read the root
 * window's image, and the remaining calls grab keys, send a close request, lock NumLock or set
 * focus, each flushed with XSync before returning.
 */
#include "x_display.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tolvek::test {
namespace {

// A property's items, as long as X11 hands them over (32-bit items as long).
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // Reads at most 64 items of the requested type, since the length argument counts 32-bit units; a
  // missing property or a failed call leaves the vector empty.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual_type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Only 32-bit items are kept; Xlib stores each of them in a full unsigned long, so on a 64-bit
    // client they are read as an array of longs, not as packed 4-byte values.
    if (format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    // The buffer belongs to Xlib and is freed even when its format was not 32.
    XFree(data);
  }
  return items;
}

}  // namespace

XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::string XDisplay::name_of(Window window) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Asks for up to 256 32-bit units (1024 bytes) of UTF8_STRING; for 8-bit data count is the byte
  // count, so the name is copied without relying on a terminator. A window without the property
  // gives an empty string.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(display_, "UTF8_STRING", False), &actual_type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return name;
}

// Depth 2 covers the root's children and their children, which is enough for a client window
// reparented once into a frame.
Window XDisplay::find(const std::string& title) { return find_below(DefaultRootWindow(display_), title, 2); }

Window XDisplay::find_below(Window parent, const std::string& title, int depth) {
  Window root_return = 0;
  Window parent_return = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // A failed tree query counts as not found.
  if (XQueryTree(display_, parent, &root_return, &parent_return, &children, &count) == 0) return 0;
  // Every child at this level is checked before any subtree is entered, so a direct match wins
  // over a deeper one.
  for (unsigned index = 0; index < count && found == 0; ++index) {
    if (name_of(children[index]) == title) found = children[index];
  }
  // Recursion stops at depth 1, and the first subtree that holds the title ends the loop.
  for (unsigned index = 0; index < count && found == 0 && depth > 1; ++index) {
    found = find_below(children[index], title, depth - 1);
  }
  // The children array comes from XQueryTree and is freed only after both loops, since the second
  // loop still reads it.
  if (children != nullptr) XFree(children);
  return found;
}

WindowFacts XDisplay::facts(Window window) {
  WindowFacts facts;
  XWindowAttributes attributes{};
  // An unknown or destroyed window gives the default facts, with input_rectangles still -1.
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return facts;
  Window child = 0;
  // Translates the window's own origin to root coordinates, so a reparented window reports its
  // place on screen, not its offset inside its frame.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &facts.x, &facts.y, &child);
  facts.width = attributes.width;
  facts.height = attributes.height;
  facts.depth = attributes.depth;
  // Only IsViewable counts: a mapped window with an unmapped ancestor is not mapped here.
  facts.mapped = attributes.map_state == IsViewable;
  for (const auto atom : property(display_, window, "_NET_WM_STATE", XA_ATOM)) {
    if (char* name = XGetAtomName(display_, atom)) {
      facts.states.emplace_back(name);
      XFree(name);
    }
  }
  if (XWMHints* hints = XGetWMHints(display_, window)) {
    // takes_input stays empty when the hints carry no InputHint flag.
    if (hints->flags & InputHint) facts.takes_input = hints->input != False;
    XFree(hints);
  }
  // flags, functions, decorations, input mode, status; bit 2 of the flags says decorations are given.
  const auto motif = property(display_, window, "_MOTIF_WM_HINTS", AnyPropertyType);
  // decorated stays empty unless at least three items exist and the flags ask for decorations.
  if (motif.size() >= 3 && (motif[0] & 2) != 0) facts.decorated = motif[2] != 0;
  int count = 0;
  int ordering = 0;
  // The rectangles themselves are freed at once; only their count is reported.
  if (XRectangle* rectangles = XShapeGetRectangles(display_, window, ShapeInput, &count, &ordering)) {
    XFree(rectangles);
  }
  facts.input_rectangles = count;
  return facts;
}

Rgb XDisplay::pixel(int x, int y) {
  // Reads a 1x1 image of the root; red, green and blue come from bits 16-23, 8-15 and 0-7, so a
  // value of 0x336699 gives {51, 102, 153}.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // {-1, -1, -1} marks a point that could not be read.
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
          static_cast<int>(value & 0xff)};
}

bool XDisplay::screenshot(const std::filesystem::path& file) {
  const int width = DisplayWidth(display_, DefaultScreen(display_));
  const int height = DisplayHeight(display_, DefaultScreen(display_));
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  // An 8-bit RGB pixbuf without alpha has three bytes per pixel, and its rows lie rowstride bytes
  // apart, which may be more than width*3.
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* rows = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long value = XGetPixel(image, x, y);
      guchar* at = rows + y * stride + x * 3;
      at[0] = static_cast<guchar>((value >> 16) & 0xff);
      at[1] = static_cast<guchar>((value >> 8) & 0xff);
      at[2] = static_cast<guchar>(value & 0xff);
    }
  }
  XDestroyImage(image);
  // The target folder is made first, so the PNG save does not fail on a missing directory.
  std::filesystem::create_directories(file.parent_path());
  const bool saved = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

bool XDisplay::grab_key(const std::string& key) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  // A key name that maps to no key on this keyboard gives keycode 0 and is refused before any
  // grab.
  if (code == 0) return false;
  XGrabKey(display_, code, 0, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
  // XSync sends the grab to the server before the method returns, so the caller's next step sees
  // it in place.
  XSync(display_, False);
  return true;
}

void XDisplay::release_key(const std::string& key) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key.c_str()));
  // Modifiers 0 matches the grab made by grab_key.
  XUngrabKey(display_, code, 0, DefaultRootWindow(display_));
  XSync(display_, False);
}

void XDisplay::request_close(Window window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  // A WM_PROTOCOLS client message with WM_DELETE_WINDOW in its first data item is what a window
  // manager sends when its close button is pressed.
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever that
  // client has selected.
  XSendEvent(display_, window, False, NoEventMask, &close);
  XSync(display_, False);
}

void XDisplay::set_num_lock(bool on) {
  // Mod2 is taken as NumLock's modifier; the mask limits the change to that bit, and the value
  // sets or clears it.
  XkbLockModifiers(display_, XkbUseCoreKbd, Mod2Mask, on ? Mod2Mask : 0);
  XSync(display_, False);
}

void XDisplay::focus_under_pointer() {
  // PointerRoot makes keyboard focus follow the pointer, and focus also reverts to the pointer.
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

}  // namespace tolvek::test
