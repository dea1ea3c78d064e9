#pragma once
// What the web view may do, decided without GTK so it can be checked alone:
// where it may navigate, which context-menu entries it may show and which
// languages it tells the page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rara::platform::gtk {

// Navigation is allowed only within our own origin: a link, a dropped file
// (which the web view would open as a file: address) or a script can never
// take the window elsewhere.
bool navigation_allowed(std::string_view uri);

// Context-menu entries by WebKit stock action: editing and spelling only;
// no Back, Forward, Stop or Reload (a reload would end a live meeting), no
// opening or downloading; the inspector only in debug builds.
bool context_menu_action_allowed(int webkit_action, bool debug_build);

// The languages the page sees (navigator.language) for the environment's
// messages locale, most preferred first: "de_CH.UTF-8" gives de-CH, de. A
// locale without a language ("C", "POSIX", none) gives en, as the tray then
// speaks English; the page speaks German exactly when the tray does.
std::vector<std::string> web_languages(const std::optional<std::string>& messages_locale);

// The process was started by a WebDriver session ("--automation").
bool automation_requested(std::string_view proc_cmdline);

}  // namespace rara::platform::gtk
