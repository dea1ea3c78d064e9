#include "app/run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/hooks.hpp"
#include "app/rara_state.hpp"
#include "app/session_wiring.hpp"
#include "app/setup.hpp"
#include "core/format.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"
#include "platform/app_dir.hpp"
#include "platform/pulse/pulse_backend.hpp"

namespace rara::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr std::string_view kContextThreadName = "builds-generated-app-context-now";

struct ContextJob {
  ShellFactory* factory;
  std::string panic;  // empty when the build succeeded
  bool panicked = false;
};

void* build_context_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  core::set_thread_name(kContextThreadName);
  try {
    job->factory->build_context();
  } catch (const std::exception& e) {
    job->panicked = true;
    job->panic = e.what();
  } catch (...) {
    job->panicked = true;
    job->panic = "unknown error";
  }
  return nullptr;
}

void fatal(std::string_view message) {
  std::cerr << message << '\n';
  std::cerr.flush();
}

// Builds the context on its own thread with an 8 MiB stack and waits for it.
// Answers 0, or the exit status of a fatal failure.
int build_context(ShellFactory& factory) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  ContextJob job{&factory, {}, false};
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    fatal(rara::format("unable to create thread with 8MiB stack: {}", std::strerror(err)));
    return kFatalExitStatus;
  }
  pthread_join(thread, nullptr);
  if (job.panicked) {
    fatal(rara::format("the generated application context panicked during its creation: {}",
                       job.panic));
    return kFatalExitStatus;
  }
  return 0;
}

// The applications started in this process with their host and tray. They
// are never destroyed (detached tasks and listeners may reach them until the
// process ends) and stay reachable here rather than lost.
struct Running {
  std::unique_ptr<App> app;
  PlatformShell shell;
};
std::vector<Running>& running() {
  static auto* kept = new std::vector<Running>();
  return *kept;
}

// A store job still running once the loop has ended (a stop's closing
// write after a quit ran out of time, a delete, a page load's purge) ends
// before the process does, and no job starts after it: a write cut by the
// exit would be rolled back, losing a meeting's end or its last rows. An
// admitted purge is waited for past this bound (SharedStore::hold_until_exit).
constexpr std::chrono::seconds kStoreExitBound{10};

void hold_store_until_exit(const App& app) {
  const RaraState* state = app.rara_state();
  auto store = state != nullptr ? state->shared_store() : nullptr;
  if (store && !store->hold_until_exit(kStoreExitBound)) {
    log::error(kCommandsLogTarget,
               "a store write was still running {} s after the program was asked to end \u2014 "
               "the program ends without it",
               kStoreExitBound.count());
  }
}

}  // namespace

int run_with(ShellFactory& factory, RunOptions options) {
  if (int status = build_context(factory); status != 0) return status;
  auto shell = factory.build_application();
  if (!shell) {
    fatal(rara::format("error while running zuna Meetings: {}", shell.error()));
    return kFatalExitStatus;
  }
  auto owned =
      std::make_unique<App>(*shell->host, *shell->tray, std::move(options.resolve_app_dir));
  App* app = owned.get();
  WebViewHost& host = *shell->host;
  TrayBackend& tray = *shell->tray;
  running().push_back({std::move(owned), std::move(*shell)});
  app->set_audio_backend(options.audio_backend ? options.audio_backend()
                                               : std::make_shared<platform::pulse::PulseBackend>());
  wire_sessions(*app);
  ShellHooks hooks;
  hooks.setup = [app, getenv_fn = options.getenv_fn]() -> Result<Unit> {
    try {
      return setup_app(*app, getenv_fn);
    } catch (const std::exception& e) {
      return fail(rara::format("setup failed: {}", e.what()));
    }
  };
  hooks.on_page_load = [app](std::string_view) { on_page_load(*app); };
  hooks.on_window_event = [app](std::string_view label, WindowEventKind kind) {
    on_window_event(*app, label, kind);
  };
  hooks.dispatch_command = [app](CommandRequest request) {
    return dispatch_command(*app, std::move(request));
  };
  hooks.on_quit_request = [app](std::string_view signal_name) {
    on_quit_request(*app, signal_name);
  };
  int status = host.run(std::move(hooks));
  // The tray outlives the process's last line, so its icon files go now.
  tray.remove_files();
  hold_store_until_exit(*app);
  return status;
}

void run() {
  log::init_from_env();
  int status = kFatalExitStatus;
  {
    auto factory = make_shell_factory();
    RunOptions options{[](const char* name) -> const char* { return std::getenv(name); },
                       [] { return platform::resolve_app_dir(); }};
    status = run_with(*factory, std::move(options));
    (void)factory.release();
  }
  std::fflush(nullptr);
  std::cerr.flush();
  std::cout.flush();
  // Managed state is not released at exit: threads of the pools may still
  // reach it.
  std::_Exit(status);
}

}  // namespace rara::app
