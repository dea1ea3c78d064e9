#include "app/hooks.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"
#include "session/active_session.hpp"

namespace rara::app {
namespace {

static_assert(kQuitTeardownBound > session::SessionTimings{}.forwarder_finish_bound +
                                       session::SessionTimings{}.capture.stop_drain,
              "a quit request must leave the window-close teardown its own bounds");

void end_session(App& app, bool window_closed) {
  try {
    app.sessions().end_session_on_window_close(window_closed);
  } catch (const std::exception& e) {
    log::error(kCommandsLogTarget, "ending the session of a closed page failed: {}", e.what());
  }
}

// Runs the window-close teardown on a pool thread and answers its done flag:
// the main thread waits for it by running posted work, since the teardown's
// events and tray redraws are queued for that thread.
std::shared_ptr<std::atomic<bool>> start_window_teardown(App& app) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  app.post_task(core::command_pool(), [&app, done] {
    end_session(app, true);
    done->store(true);
  });
  return done;
}

}  // namespace

void on_page_load(App& app) {
  app.post_task(core::command_pool(), [&app] { end_session(app, false); });
}

void on_window_event(App& app, std::string_view window_label, WindowEventKind kind) {
  if (kind != WindowEventKind::Destroyed || window_label != kMainWindowLabel) return;
  if (app.quitting()) return;
  auto done = start_window_teardown(app);
  app.main_thread().wait_until([&done] { return done->load(); });
}

void on_quit_request(App& app, std::string_view signal_name, std::chrono::milliseconds bound) {
  if (!app.begin_quitting()) {
    log::warn(kCommandsLogTarget, "{} received while the program is already ending — ignored",
              signal_name);
    return;
  }
  log::info(kCommandsLogTarget, "{} received — ending the program as if its window were closed",
            signal_name);
  auto done = start_window_teardown(app);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  app.main_thread().wait_until(
      [&] { return done->load() || std::chrono::steady_clock::now() >= deadline; });
  if (!done->load()) {
    log::error(kCommandsLogTarget,
               "the session did not end within {} s of {} — the program ends without it",
               std::chrono::duration<double>(bound).count(), signal_name);
  }
  app.host().quit();
}

}  // namespace rara::app
