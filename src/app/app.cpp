#include "app/app.hpp"

#include <stdexcept>

#include "core/format.hpp"
#include "core/log.hpp"

namespace rara::app {
namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::app";

// The control until wire_sessions() installs the real one (tests of the
// shell alone never do): no session can be started, so there is nothing to
// end and nothing to object to.
class NoSessions final : public SessionControl {
 public:
  void end_session_on_window_close(bool) override {}
  bool wait_for_stops(std::chrono::steady_clock::time_point) override { return true; }
  Result<ObjectionOutcome> object_session(const std::string&) override {
    return fail("no session is running");
  }
};

}  // namespace

std::string state_not_managed_panic(std::string_view type_name) {
  return rara::format("state() called before manage() for {}", type_name);
}

App::App(WebViewHost& host, TrayBackend& tray, DirResolver resolve_app_dir)
    : host_(host),
      tray_(tray),
      resolve_app_dir_(std::move(resolve_app_dir)),
      sessions_(std::make_unique<NoSessions>()) {}

App::~App() {
  // A task may wait for the main thread (an invoke, a redraw it waits on),
  // so on the main thread the wait keeps running posted work.
  host_.main_thread().wait_until([this] { return tasks_.idle(); });
  // The session slot ends the tasks that read it while the application can
  // still deliver their last events.
  std::unique_ptr<RaraState> state;
  {
    std::lock_guard lock(registry_mutex_);
    state = std::move(rara_state_);
  }
  state.reset();
}

void App::post_task(core::Pool& pool, core::Pool::Job job) {
  pool.post([lease = tasks_.enter(), job = std::move(job)]() mutable {
    job();
    job = nullptr;  // what the job holds goes before the lease
    lease.release();
  });
}

void App::listen(std::string event, Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back({std::move(event), std::make_shared<const Listener>(std::move(listener))});
}

Result<Unit> App::try_emit(std::string_view event, Json payload) {
  if (!core::is_valid_event_name(event)) return fail(core::invalid_event_name_error(event));
  // Serialised once: listeners get the same text the pages get.
  std::string text = json::dump(payload);
  if (auto sent = host_.emit_to_pages(event, payload); !sent) return sent;
  std::vector<std::shared_ptr<const Listener>> targets;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& s : listeners_) {
      if (s.event == event) targets.push_back(s.listener);
    }
  }
  for (const auto& listener : targets) (*listener)(text);
  return ok();
}

void App::emit(std::string_view event, Json payload) {
  if (auto sent = try_emit(event, std::move(payload)); !sent) {
    log::warn(kLogTarget, "failed to emit {}: {}", event, sent.error());
  }
}

bool App::manage(std::unique_ptr<RaraState> state) {
  std::lock_guard lock(registry_mutex_);
  if (rara_state_) return false;
  rara_state_ = std::move(state);
  return true;
}

bool App::manage(std::unique_ptr<TrayRuntime> runtime) {
  std::lock_guard lock(registry_mutex_);
  if (tray_runtime_) return false;
  tray_runtime_ = std::move(runtime);
  return true;
}

RaraState* App::rara_state() const {
  std::lock_guard lock(registry_mutex_);
  return rara_state_.get();
}

RaraState& App::rara_state_or_panic() const {
  if (RaraState* state = rara_state()) return *state;
  throw std::logic_error(state_not_managed_panic(RaraState::kTypeName));
}

TrayRuntime& App::tray_runtime() const {
  std::lock_guard lock(registry_mutex_);
  if (!tray_runtime_) throw std::logic_error(state_not_managed_panic(TrayRuntime::kTypeName));
  return *tray_runtime_;
}

SessionControl& App::sessions() const {
  std::lock_guard lock(registry_mutex_);
  return *sessions_;
}

void App::set_session_control(std::unique_ptr<SessionControl> control) {
  std::lock_guard lock(registry_mutex_);
  sessions_ = std::move(control);
}

void App::set_audio_backend(std::shared_ptr<capture::AudioBackend> backend) {
  std::lock_guard lock(registry_mutex_);
  audio_ = std::move(backend);
}

std::shared_ptr<capture::AudioBackend> App::audio_backend() const {
  std::lock_guard lock(registry_mutex_);
  return audio_;
}

void App::set_session_env_factory(SessionEnvFactory factory) {
  std::lock_guard lock(session_env_mutex_);
  session_env_factory_ = std::move(factory);
  session_env_.reset();
}

Result<std::shared_ptr<const session::SessionEnv>> App::session_env() {
  std::lock_guard lock(session_env_mutex_);
  if (session_env_) return session_env_;
  RaraState* state = rara_state();
  if (state == nullptr) return fail(state_not_managed_panic(RaraState::kTypeName));
  if (!session_env_factory_) return fail("the meeting session is not part of this build");
  session_env_ = session_env_factory_(*this, *state);
  return session_env_;
}

}  // namespace rara::app
