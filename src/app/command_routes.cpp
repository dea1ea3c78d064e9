/*
 * Connects the names of page commands to the code of the model, probe, audio, store and session
 * subsystems. A lookup by name yields a plain function, which the dispatcher later calls with the
 * application and the JSON arguments. Except for the device listing, each such function first
 * passes through a shared helper that fetches the managed state or returns an error, and then
 * calls the subsystem's body with whatever context it needs. Failures travel back as error
 * results, and nothing here answers the page itself.
 */
#include "app/command_routes.hpp"

#include <functional>
#include <utility>

#include "app/app.hpp"
#include "capture/device_list.hpp"
#include "core/pool.hpp"
#include "models/commands.hpp"
#include "probe/commands.hpp"
#include "session/commands.hpp"
#include "store/commands.hpp"

namespace rara::app {
namespace {

// Each runner obtains its command's inputs in order (application, then
// RaraState, then the keyed arguments, which the bodies read themselves)
// and runs the body.

// Runs body(state) once RaraState is obtained.
template <class Body>
Result<Json> with_state(App& app, std::string_view name, Body&& body) {
  auto state = require_state(app, name);
  if (!state) return fail(state.error());
  // The first star unwraps the Result, the second the RaraState pointer inside it, so the body
  // gets a reference and has no null case to handle.
  return body(**state);
}

// Dereferences http_client, so RaraState must hold one before a model command runs. The probe
// member is not given here; download_model sets it afterwards.
models::ModelsContext models_context(App& app, RaraState& state) {
  return models::ModelsContext{state.models_dir, *state.http_client, state.downloads, app};
}

Result<Json> list_models(App& app, const Json& args) {
  return with_state(app, "rara_list_models", [&](RaraState& state) {
    return models::commands::list_models(models_context(app, state), args);
  });
}

// A probe run holds the application and its state until it ends, so the
// application waits for it.
probe::ProbeContext probe_context(App& app, RaraState& state) {
  probe::ProbeContext context{state.probe, app, state.app_dir, state.models_dir};
  // The job goes to the blocking pool, while the command body that starts it runs on the command
  // pool. Capturing app by reference holds because post_task takes a lease that the App destructor
  // waits for. post_task returns nothing, so this reports success once the job is queued, not when
  // it has run.
  context.spawn = [&app](std::function<void()> job) -> Result<Unit> {
    app.post_task(core::blocking_pool(), std::move(job));
    return ok();
  };
  return context;
}

Result<Json> download_model(App& app, const Json& args) {
  return with_state(app, "rara_download_model", [&](RaraState& state) {
    // A finished download measures the machine with the new model.
    probe::DownloadProbeStarter starter(probe_context(app, state));
    models::ModelsContext context = models_context(app, state);
    // The starter lives on this stack frame, so the pointer is valid only until the body returns.
    context.probe = &starter;
    return models::commands::download_model(context, args);
  });
}

Result<Json> probe_state(App& app, const Json& args) {
  return with_state(app, "rara_probe_state", [&](RaraState& state) {
    auto context = probe_context(app, state);
    return probe::commands::probe_state(context, args);
  });
}

Result<Json> start_probe(App& app, const Json& args) {
  return with_state(app, "rara_start_probe", [&](RaraState& state) {
    auto context = probe_context(app, state);
    return probe::commands::start_probe(context, args);
  });
}

// Needs no RaraState, so it can answer before the state is registered. The local shared_ptr keeps
// the backend alive during the listing even if set_audio_backend replaces it meanwhile.
Result<Json> list_devices(App& app, const Json&) {
  auto backend = app.audio_backend();
  if (!backend) return fail("no audio device layer in this build");
  return capture::devices::list_devices(*backend);
}

// Taking the body as a template argument leaves each wrapper below a plain function, which is what
// a CommandRunner pointer can hold. The name serves only the missing-state error.
template <auto Body>
Result<Json> store_command(App& app, const Json& args, std::string_view name) {
  return with_state(app, name, [&](RaraState& state) { return Body(state.store, args); });
}

Result<Json> list_meetings(App& app, const Json& args) {
  return store_command<store::commands::list_meetings>(app, args, "rara_list_meetings");
}
Result<Json> load_transcript(App& app, const Json& args) {
  return store_command<store::commands::load_transcript>(app, args, "rara_load_transcript");
}
Result<Json> purge_meeting(App& app, const Json& args) {
  return store_command<store::commands::purge_meeting>(app, args, "rara_purge_meeting");
}

template <auto Body>
Result<Json> session_command(App& app, const Json& args, std::string_view name) {
  // The state is required though the body does not use it: a missing one then gives the bridge's
  // error naming the command, instead of the more general text from session_env().
  return with_state(app, name, [&](RaraState&) -> Result<Json> {
    auto env = app.session_env();
    if (!env) return fail(env.error());
    return Body(*env, args);
  });
}

Result<Json> start_session(App& app, const Json& args) {
  return session_command<session::commands::start_session>(app, args, "rara_start_session");
}
Result<Json> stop_session(App& app, const Json& args) {
  return session_command<session::commands::stop_session>(app, args, "rara_stop_session");
}
Result<Json> object_session(App& app, const Json& args) {
  return session_command<session::commands::object_session>(app, args, "rara_object_session");
}

struct Route {
  std::string_view name;
  CommandRunner runner;
};

// Each name is repeated in its runner for the error text, so both must change together. These
// entries and the two names handled in find_command make up kCommandNames.
constexpr Route kRoutes[] = {
    {"rara_list_models", list_models},         {"rara_start_probe", start_probe},
    {"rara_probe_state", probe_state},         {"rara_list_devices", list_devices},
    {"rara_stop_session", stop_session},       {"rara_start_session", start_session},
    {"rara_list_meetings", list_meetings},     {"rara_purge_meeting", purge_meeting},
    {"rara_download_model", download_model},   {"rara_object_session", object_session},
    {"rara_load_transcript", load_transcript},
};

}  // namespace

// The match is exact and case-sensitive. A null result is what makes dispatch_command answer that
// the command was not found.
CommandRunner routed_command(std::string_view name) {
  for (const Route& route : kRoutes) {
    if (route.name == name) return route.runner;
  }
  return nullptr;
}

}  // namespace rara::app
