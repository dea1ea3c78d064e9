#pragma once
// What the web view may do, decided without GTK so it can be checked alone:
// where it may navigate and which context-menu entries it may show.

#include <string_view>

namespace rara::platform::gtk {

// Navigation is allowed only within our own origin: a link, a dropped file
// (which the web view would open as a file: address) or a script can never
// take the window elsewhere.
bool navigation_allowed(std::string_view uri);

// Context-menu entries by WebKit stock action: editing and spelling only;
// no Back, Forward, Stop or Reload (a reload would end a live meeting), no
// opening or downloading; the inspector only in debug builds.
bool context_menu_action_allowed(int webkit_action, bool debug_build);

// The process was started by a WebDriver session ("--automation").
bool automation_requested(std::string_view proc_cmdline);

}  // namespace rara::platform::gtk
