#include "support/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <vector>

namespace rara::testing {
namespace {

std::string window_title(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  return title;
}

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

// The one shown window titled `title` that takes close requests, as a
// window manager sees it.
Result<Window> find_window(Display* display, const std::string& title) {
  const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  std::vector<Window> matches;
  std::function<void(Window)> walk = [&](Window parent) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      const bool shown = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                         attributes.map_state == IsViewable;
      if (shown && window_title(display, children[i]) == title &&
          accepts_delete(display, children[i], wm_delete)) {
        matches.push_back(children[i]);
      }
      walk(children[i]);
    }
    if (children != nullptr) XFree(children);
  };
  walk(DefaultRootWindow(display));
  if (matches.size() != 1) {
    return fail("expected one window titled \"" + title + "\", found " +
                std::to_string(matches.size()));
  }
  return matches.front();
}

}  // namespace

Result<Unit> request_window_close(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return fail("cannot open display " + display_name);
  const Atom wm_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const auto window = find_window(display, title);
  if (!window) {
    XCloseDisplay(display);
    return fail(window.error());
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = wm_protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wm_delete);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, *window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return ok();
}

Result<WindowSize> announced_min_size(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return fail("cannot open display " + display_name);
  const auto window = find_window(display, title);
  XSizeHints hints{};
  long supplied = 0;
  const bool read = window && XGetWMNormalHints(display, *window, &hints, &supplied) != 0;
  XCloseDisplay(display);
  if (!window) return fail(window.error());
  if (!read) return fail("the window has no WM_NORMAL_HINTS");
  if ((hints.flags & PMinSize) == 0) return fail("WM_NORMAL_HINTS announce no minimum size");
  return WindowSize{hints.min_width, hints.min_height};
}

}  // namespace rara::testing
