/*
 * Installs two things on the App: a factory that builds the session environment, and the control
 * object the shell calls to tear down, wait for or object to a session. The control asks the App
 * for the environment on each call instead of keeping it, so it can be wired before setup has
 * registered RaraState. Errors from the model and engine code are turned into display text here.
 */
#include "app/session_wiring.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "app/app.hpp"
#include "core/format.hpp"
#include "models/catalog.hpp"
#include "models/weights_status.hpp"
#include "probe/thread_count.hpp"
#include "session/active_session.hpp"
#include "session/objection.hpp"
#include "session/orphans.hpp"
#include "stt/engine.hpp"

namespace rara::app {
namespace {

class SessionSubsystem final : public SessionControl {
 public:
  explicit SessionSubsystem(App& app) : app_(app) {}

  void end_session_on_window_close(bool window_closed) override {
    session::end_session_on_window_close(env_or_panic(), window_closed);
  }

  bool wait_for_stops(std::chrono::steady_clock::time_point deadline) override {
    // Before setup there is no slot, so no stop either.
    auto env = app_.session_env();
    // A failed lookup answers true at once, so a caller waits for nothing; otherwise the stop
    // tracker decides.
    return !env || (*env)->slot.stops.wait_until(deadline);
  }

  Result<ObjectionOutcome> object_session(const std::string& session_id) override {
    // A missing environment throws, while a refused objection returns as an error. The tray's pool
    // task catches and logs the throw.
    auto result = session::object_session(env_or_panic(), session_id);
    if (!result) return fail(result.error());
    return ObjectionOutcome{std::string(session::verdict_json_text(result->transcript)),
                            std::string(session::verdict_log_name(result->transcript)),
                            result->reason};
  }

 private:
  session::SharedEnv env_or_panic() {
    auto env = app_.session_env();
    if (!env) throw std::logic_error(env.error());
    return *env;
  }

  // Held by reference, so the App must outlive this object.
  App& app_;
};

session::SharedEnv make_session_env(App& app, RaraState& state) {
  auto audio = app.audio_backend();
  // The audio layer must be set on the App by now; run_with sets it before it wires the sessions.
  if (!audio) throw std::logic_error("no audio device layer is installed");
  // A local copy, so that the lambda below owns its path and does not refer back to RaraState.
  std::filesystem::path models_dir = state.models_dir;
  return std::make_shared<const session::SessionEnv>(session::SessionEnv{
      .slot = state.session,
      .store = state.store,
      .events = app,
      .audio = *audio,
      .resolve_model =
          [models_dir](const std::string& id) { return resolve_session_model(models_dir, id); },
      .load_engine = [](const std::filesystem::path& weights, const stt::EngineConfig& config)
          -> Result<std::shared_ptr<stt::Transcriber>> {
        auto engine = stt::load_engine_job(weights.string(), config);
        if (!engine) return fail(engine.error().display());
        return std::shared_ptr<stt::Transcriber>(std::move(*engine));
      },
      .stt_threads = [] { return probe::sysinfo::stt_thread_count(); },
  });
}

}  // namespace

Result<std::filesystem::path> resolve_session_model(const std::filesystem::path& models_dir,
                                                    const std::string& model_id) {
  auto status = models::manager::weights_status(models_dir, model_id);
  if (!status) return fail(status.error().display());
  if (status->state != models::manager::WeightsStatus::State::Complete) {
    return fail(rara::format(
        "model `{}` is not downloaded \u2014 download it before starting a session", model_id));
  }
  auto path = models::manager::model_weights_path(models_dir, model_id);
  // The path comes from a lookup of its own that can fail even after a Complete status, so it is
  // tested before it is dereferenced.
  if (!path) {
    return fail(rara::format("unknown model `{}` \u2014 not in the ggml catalog", model_id));
  }
  return std::filesystem::path(*path);
}

void wire_sessions(App& app) {
  app.set_session_env_factory(make_session_env);
  app.set_session_control(std::make_unique<SessionSubsystem>(app));
}

}  // namespace rara::app
