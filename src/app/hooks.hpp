#pragma once
// The page-load and window hooks: a session whose page or window went away
// is ended. The quit request: the system asked the program to end, which
// takes the same road as destroying the window.

#include <chrono>
#include <string_view>

#include "app/webview_host.hpp"

namespace rara::app {

class App;

// Every page load: ends the session in the slot in a detached task and
// purges its stored copy. Never blocks the main thread.
void on_page_load(App& app);

// Destruction of the window "main": ends the session in the slot and keeps
// its stored copy, closed as incomplete. Returns once that is done, a stop
// under way has closed its meeting and an admitted purge (an objection's,
// a reload's, a delete's) has ended (at most kQuitTeardownBound after the
// call; the exit waits for a purge past that); while it waits on the main
// thread, posted work (events, tray updates) keeps running.
// Every other event and window is ignored, and so is everything once a quit
// request ends the program (its teardown is that one's).
void on_window_event(App& app, std::string_view window_label, WindowEventKind kind);

// How long a quit request waits for the session's end: the bounds the
// window-close teardown already has (the forwarder's last rows, the capture
// pipeline's drain) and time for the closing store writes.
inline constexpr std::chrono::milliseconds kQuitTeardownBound = std::chrono::seconds(30);

// The part of a quit request's bound that a stop under way does not get:
// when its drain runs that late, the teardown takes the draining session and
// closes its meeting as incomplete.
inline constexpr std::chrono::milliseconds kQuitCloseReserve = std::chrono::seconds(5);

// SIGTERM, SIGINT or SIGHUP: the first lets a stop under way finish (its
// drain, last rows and closing write; until kQuitCloseReserve before the
// bound) and an admitted purge end, ends what the slot still holds as the
// window's destruction does, waits for all that at most `bound` (running
// posted work meanwhile) and then asks the host to quit, which the program
// leaves with status 0. Any later one only logs that the program is
// already ending.
void on_quit_request(App& app, std::string_view signal_name,
                     std::chrono::milliseconds bound = kQuitTeardownBound);

}  // namespace rara::app
