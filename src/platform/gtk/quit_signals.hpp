#pragma once
// The signals by which the system asks a program to end (SIGTERM at logout,
// shutdown or `systemctl --user stop`, SIGINT from Ctrl+C in a terminal,
// SIGHUP when that terminal goes away), caught on the main loop: GLib's own
// handler only notes the signal, and the callback runs on the main thread
// like any other event. Once caught, they no longer end the process.

#include <functional>
#include <string_view>

namespace rara::platform::gtk {

// Installs the handler for the rest of the process, replacing an earlier
// one. It gets the signal's name ("SIGTERM", "SIGINT", "SIGHUP") each time
// one arrives, also while an earlier one is being handled.
void catch_quit_signals(std::function<void(std::string_view signal_name)> handler);

}  // namespace rara::platform::gtk
