#pragma once
// The command bridge: the thirteen commands the page can call, and how a
// request reaches its body and is answered exactly once.

#include <array>
#include <string>
#include <string_view>

#include "app/webview_host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace rara::app {

class App;
struct RaraState;

inline constexpr std::string_view kCommandsLogTarget = "zuna_rara_lib::commands";

inline constexpr std::array<std::string_view, 13> kCommandNames = {
    "rara_install_id",        "rara_list_models",    "rara_start_probe",    "rara_probe_state",
    "rara_list_devices",      "rara_stop_session",   "rara_start_session",  "rara_list_meetings",
    "rara_purge_meeting",     "rara_download_model", "rara_object_session", "rara_load_transcript",
    "rara_set_tray_language",
};

// A command body with its inputs obtained in table order: the answer as JSON
// or the error text for the page.
using CommandRunner = Result<Json> (*)(App& app, const Json& args);

// The runner of a command, or nothing when its name is unknown.
CommandRunner find_command(std::string_view name);

// "Command {} not found".
std::string command_not_found(std::string_view name);

// The managed RaraState as a command input, or the bridge's missing-state
// error naming the command.
Result<RaraState*> require_state(App& app, std::string_view command);

// Routes one request. Answers it exactly once: inline for rara_install_id
// and rara_set_tray_language, otherwise from a detached task on the command
// pool. Requests that do not come from the main frame of our own page in the
// window "main" are refused. True when the command was accepted.
bool dispatch_command(App& app, CommandRequest request);

// The inline body of rara_install_id.
Result<Json> install_id_command(App& app);

}  // namespace rara::app
