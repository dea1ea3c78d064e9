#pragma once
// Talks to windows on a test display the way a window manager would.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace rara::testing {

// Asks the shown top-level window titled `title` on `display` to close, as the
// close button of a window manager does (WM_DELETE_WINDOW).
Result<Unit> request_window_close(const std::string& display, const std::string& title);

// What a desktop reads from a window to match it with its desktop entry and
// draw its icon.
struct WindowIdentity {
  std::string instance;          // WM_CLASS, first half
  std::string window_class;      // WM_CLASS, second half
  std::vector<int> icon_widths;  // one per image in _NET_WM_ICON
};

// The identity of the shown top-level window titled `title` on `display`.
Result<WindowIdentity> window_identity(const std::string& display, const std::string& title);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The minimum size the shown top-level window titled `title` announces to
// the window manager (WM_NORMAL_HINTS); an error when it announces none.
Result<WindowSize> announced_min_size(const std::string& display, const std::string& title);

}  // namespace rara::testing
