#pragma once
// The page-load and window hooks: a session whose page or window went away
// is ended.

#include <string_view>

#include "app/webview_host.hpp"

namespace rara::app {

class App;

// Every page load: ends the session in the slot in a detached task and
// purges its stored copy. Never blocks the main thread.
void on_page_load(App& app);

// Destruction of the window "main": ends the session in the slot and keeps
// its stored copy, closed as incomplete. Returns once that is done; while it
// waits on the main thread, posted work (events, tray updates) keeps running.
// Every other event and window is ignored.
void on_window_event(App& app, std::string_view window_label, WindowEventKind kind);

}  // namespace rara::app
