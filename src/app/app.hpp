#pragma once
// The running application as hooks, commands and listeners reach it: the
// window host and tray, the event bus (pages first, then in-process
// listeners), the managed state and the session operations.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/rara_state.hpp"
#include "app/session_control.hpp"
#include "app/tray_backend.hpp"
#include "app/tray_runtime.hpp"
#include "app/webview_host.hpp"
#include "core/events.hpp"
#include "core/json.hpp"
#include "core/pool.hpp"
#include "core/result.hpp"
#include "core/task_scope.hpp"

namespace rara::capture {
class AudioBackend;
}
namespace rara::session {
struct SessionEnv;
}

namespace rara::app {

// "state() called before manage() for {type}".
std::string state_not_managed_panic(std::string_view type_name);

class App final : public core::EventSink {
 public:
  using DirResolver = std::function<Result<std::filesystem::path>()>;

  // The host and tray must outlive the application.
  App(WebViewHost& host, TrayBackend& tray, DirResolver resolve_app_dir);
  // Waits for every task posted through post_task (running main-thread work
  // meanwhile when called there), then releases the managed state.
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  WebViewHost& host() { return host_; }
  TrayBackend& tray() { return tray_; }
  core::MainThread& main_thread() { return host_.main_thread(); }

  // The per-user application directory (the shell's path resolver).
  Result<std::filesystem::path> resolve_app_dir() const { return resolve_app_dir_(); }

  // --- events ---
  // In-process listeners get the payload as compact JSON text, on the
  // emitting thread, after the pages.
  using Listener = std::function<void(std::string_view payload)>;
  void listen(std::string event, Listener listener);
  // Delivers to every page, then to the listeners of that name. Error: an
  // invalid event name or the host's delivery error (listeners then not run).
  Result<Unit> try_emit(std::string_view event, Json payload) override;
  // The same; a failure is logged at warn.
  void emit(std::string_view event, Json payload) override;

  // --- tasks that hold the application ---
  // Runs job on pool; the application is not destroyed before it has ended.
  void post_task(core::Pool& pool, core::Pool::Job job);

  // --- the end of the program ---
  // True for the first caller only: the system asked the program to end and
  // this caller ends it. Any thread.
  bool begin_quitting() { return !quitting_.exchange(true); }
  bool quitting() const { return quitting_.load(); }

  // --- managed state: the first value of a type stays, a second is dropped ---
  bool manage(std::unique_ptr<RaraState> state);
  bool manage(std::unique_ptr<TrayRuntime> runtime);
  // Nothing before the setup hook registered it.
  RaraState* rara_state() const;
  // Throws std::logic_error ("state() called before manage() for ...") when
  // not registered.
  RaraState& rara_state_or_panic() const;
  TrayRuntime& tray_runtime() const;

  // --- the meeting session as the hooks and the tray reach it ---
  SessionControl& sessions() const;
  void set_session_control(std::unique_ptr<SessionControl> control);

  // --- process-wide services the command bodies run against ---
  // The audio device layer (PulseAudio in the program, a fake in tests).
  void set_audio_backend(std::shared_ptr<capture::AudioBackend> backend);
  std::shared_ptr<capture::AudioBackend> audio_backend() const;
  // The environment of every session path, built once on first use (after
  // the setup hook registered RaraState) by the installed factory.
  using SessionEnvFactory =
      std::function<std::shared_ptr<const session::SessionEnv>(App& app, RaraState& state)>;
  void set_session_env_factory(SessionEnvFactory factory);
  // Error: RaraState not registered yet, or no factory installed.
  Result<std::shared_ptr<const session::SessionEnv>> session_env();

 private:
  WebViewHost& host_;
  TrayBackend& tray_;
  DirResolver resolve_app_dir_;

  mutable std::mutex listeners_mutex_;
  struct Subscription {
    std::string event;
    std::shared_ptr<const Listener> listener;
  };
  std::vector<Subscription> listeners_;

  mutable std::mutex registry_mutex_;
  std::unique_ptr<RaraState> rara_state_;
  std::unique_ptr<TrayRuntime> tray_runtime_;
  std::unique_ptr<SessionControl> sessions_;
  std::shared_ptr<capture::AudioBackend> audio_;
  SessionEnvFactory session_env_factory_;
  std::mutex session_env_mutex_;
  std::shared_ptr<const session::SessionEnv> session_env_;
  std::atomic<bool> quitting_{false};

  // Last: the tasks are waited for before anything above goes.
  core::TaskScope tasks_;
};

}  // namespace rara::app
