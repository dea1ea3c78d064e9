#pragma once
// The tray recording indicator: installing it, following the session state,
// redrawing it, and the objection raised from its menu.

#include <optional>
#include <string>
#include <string_view>

#include "app/tray_appearance.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace rara::app {
class App;
}

namespace rara::app::tray {

inline constexpr std::string_view kLogTarget = "zuna_rara_lib::tray";
inline constexpr std::string_view kTrayObjectEvent = "rara://tray-object";

// Reads LC_ALL / LC_MESSAGES / LANG, registers TrayRuntime, creates the tray
// icon in the Idle appearance with the menu handler, subscribes the
// session-state listener. An error (the tray icon could not be created) ends
// start-up.
Result<Unit> install_indicator(App& app, EnvLookup getenv_fn);

// Records (language, depiction) as shown and queues icon, tooltip and menu
// onto the main thread. Failures are logged there, never returned.
void refresh_indicator(App& app, TrayDepiction depiction, TrayLanguage language);

// The payload of "rara://session-state" as the tray reads it.
struct SessionStateEvent {
  std::string session_id;
  std::string state;
};
// An object with string members "sessionId" and "state" (each once, others
// ignored) or an array of exactly those two strings; nothing after the value.
std::optional<SessionStateEvent> parse_session_state(std::string_view payload);

// Listener of "rara://session-state": decides what the tray depicts.
void on_session_state(App& app, std::string_view payload);

// Handler of the tray menu (main thread).
void on_menu_event(App& app, std::string_view item_id);

// Shows, un-minimises and focuses the main window, or rebuilds it.
void show_main_window(App& app);

enum class TrayObjectionPhase : std::uint8_t { Requested = 0, Honored = 1, Refused = 2 };

struct TrayObjectEvent {
  std::string session_id;
  TrayObjectionPhase phase = TrayObjectionPhase::Requested;
  std::optional<std::string> transcript;
  std::optional<std::string> reason;
};
Json to_json(const TrayObjectEvent& event);
Result<Unit> emit_tray_object(App& app, const TrayObjectEvent& event);

// The objection task: objects to the session captured when the objection
// was requested and reports the outcome on "rara://tray-object".
void complete_objection(App& app, const std::string& session_id);

// The inline body of rara_set_tray_language: the answer (null) or the
// error text.
Result<Json> set_tray_language(App& app, const Json& args);

}  // namespace rara::app::tray
