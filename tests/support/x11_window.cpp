/*
 * Connects to an X display as an ordinary client, finds one window by its title, and either sends
 * it a close request or reads the properties it publishes. The three public functions share
 * with_window, which opens a connection for the call, searches the window tree, runs the given
 * function and closes the connection again. Nothing is kept between calls, so each one searches
 * anew. A search that does not end in exactly one match is an error, and the given function is
 * then not run.
 */
#include "support/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>
#include <vector>

namespace rara::testing {
namespace {

// Returns an empty string when _NET_WM_NAME is missing or is not of type UTF8_STRING, since no
// items are returned then.
std::string window_title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length is in 32-bit units, so 1024 reads at most 4096 bytes of title; count is in bytes
  // because the text has 8-bit items.
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

// Looks for wm_delete in the window's WM_PROTOCOLS list; a window without that list does not
// accept close requests.
bool accepts_delete(Display* display, Window window, Atom wm_delete) {
  Atom* protocols = nullptr;
  int count = 0;
  bool found = false;
  if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
    for (int i = 0; i < count; ++i) found = found || protocols[i] == wm_delete;
    XFree(protocols);
  }
  return found;
}

// The one shown window titled `title` that takes close requests.
Result<Window> find_window(Display* display, const std::string& title) {
  const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  std::vector<Window> matches;
  // Visits the whole tree depth first, not just the root's children, because a window manager may
  // have put the window inside a frame of its own. It is a std::function so that the lambda can
  // call itself.
  std::function<void(Window)> walk = [&](Window parent) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      // IsViewable requires the window and all its ancestors to be mapped.
      const bool shown = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                         attributes.map_state == IsViewable;
      // The protocol check keeps out windows that carry the same title but take no close request.
      if (shown && window_title(display, children[i]) == title &&
          accepts_delete(display, children[i], wm_delete)) {
        matches.push_back(children[i]);
      }
      walk(children[i]);
    }
    if (children != nullptr) XFree(children);
  };
  walk(DefaultRootWindow(display));
  // No match and several matches are both refused, so a caller does not act on an arbitrary
  // window.
  if (matches.size() != 1) {
    return fail("expected one window titled \"" + title + "\", found " +
                std::to_string(matches.size()));
  }
  return matches.front();
}

// The widths of the images in _NET_WM_ICON (width, height, pixels, ...).
std::vector<int> icon_widths(Display* display, Window window) {
  const Atom net_icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<int> widths;
  // The limit is again in 32-bit units: 1L << 24 of them is 64 MiB.
  if (XGetWindowProperty(display, window, net_icon, 0, 1L << 24, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    // Jumps from one image header to the next without reading pixels. A 16x16 image at 0 puts the
    // next header at 0 + 2 + 256 = 258. The condition makes sure that both width and height are
    // there to read.
    for (unsigned long at = 0; at + 2 <= count;) {
      const unsigned long width = items[at], height = items[at + 1];
      widths.push_back(static_cast<int>(width));
      at += 2 + width * height;
    }
  }
  if (data != nullptr) XFree(data);
  return widths;
}

// Opens the display, finds the window titled `title` and hands both to `use`.
template <typename T>
Result<T> with_window(const std::string& display_name, const std::string& title,
                      const std::function<T(Display*, Window)>& use) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return fail("cannot open display " + display_name);
  auto window = find_window(display, title);
  if (!window) {
    XCloseDisplay(display);
    return fail(window.error());
  }
  // The connection closes right after this, so the value must hold copies and no pointers into
  // Xlib's memory.
  T value = use(display, *window);
  XCloseDisplay(display);
  return value;
}

}  // namespace

// Success means that the request was sent, not that the window has closed; the program may still
// ask its user or ignore it.
Result<Unit> request_window_close(const std::string& display_name, const std::string& title) {
  return with_window<Unit>(display_name, title, [](Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 selects the data.l array: the wanted protocol goes first, the timestamp second.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Flushes the event and waits until the server has processed it, before with_window closes the
    // connection.
    XSync(display, False);
    return Unit{};
  });
}

Result<WindowIdentity> window_identity(const std::string& display_name, const std::string& title) {
  return with_window<WindowIdentity>(display_name, title, [](Display* display, Window window) {
    WindowIdentity identity;
    XClassHint hint{};
    // Xlib allocates both strings, so they are copied and then freed. Without WM_CLASS they stay
    // empty and the call still succeeds.
    if (XGetClassHint(display, window, &hint) != 0) {
      if (hint.res_name != nullptr) identity.instance = hint.res_name;
      if (hint.res_class != nullptr) identity.window_class = hint.res_class;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    identity.icon_widths = icon_widths(display, window);
    return identity;
  });
}

// Two layers of failure are unpacked: the Result fails when the display or window is not found,
// the optional is empty when the window has no size hints.
Result<WindowSize> announced_min_size(const std::string& display_name, const std::string& title) {
  auto hints = with_window<std::optional<XSizeHints>>(
      display_name, title, [](Display* display, Window window) -> std::optional<XSizeHints> {
        XSizeHints read{};
        long supplied = 0;
        if (XGetWMNormalHints(display, window, &read, &supplied) == 0) return std::nullopt;
        return read;
      });
  if (!hints) return fail(hints.error());
  if (!*hints) return fail("the window has no WM_NORMAL_HINTS");
  // flags tells which fields the window filled in; without PMinSize, min_width and min_height mean
  // nothing.
  if (((*hints)->flags & PMinSize) == 0) return fail("WM_NORMAL_HINTS announce no minimum size");
  return WindowSize{(*hints)->min_width, (*hints)->min_height};
}

}  // namespace rara::testing
