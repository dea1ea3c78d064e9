#include "app/hooks.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/rara_state.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"
#include "session/active_session.hpp"

namespace rara::app {
namespace {

static_assert(kQuitTeardownBound > session::SessionTimings{}.forwarder_finish_bound +
                                       session::SessionTimings{}.capture.stop_drain,
              "a quit request must leave the window-close teardown its own bounds");
static_assert(kQuitTeardownBound > kQuitCloseReserve,
              "a quit request must give a stop under way some of its bound");

using Deadline = std::chrono::steady_clock::time_point;

void end_session(App& app, bool window_closed) {
  try {
    app.sessions().end_session_on_window_close(window_closed);
  } catch (const std::exception& e) {
    log::error(kCommandsLogTarget, "ending the session of a closed page failed: {}", e.what());
  }
}

// A stop that took its session out of the slot is still storing its last
// rows and closing its meeting, or an objection, a reload or a delete is
// destroying a meeting: the program must not end under either.
void wait_for_stops(App& app, Deadline deadline) {
  try {
    app.sessions().wait_for_stops(deadline);
  } catch (const std::exception& e) {
    log::error(kCommandsLogTarget, "waiting for a stop under way failed: {}", e.what());
  }
  const RaraState* state = app.rara_state();
  if (auto store = state != nullptr ? state->shared_store() : nullptr)
    store->wait_for_purges(deadline);
}

// Runs the window-close teardown on a pool thread and answers its done flag:
// the main thread waits for it by running posted work, since the teardown's
// events and tray redraws are queued for that thread. A stop under way is
// waited for until `stops_deadline` (if any) before the teardown, so that it
// keeps its whole meeting, and until `deadline` after it, so that one past
// the slot closes its meeting and one whose drain the teardown cut ends.
std::shared_ptr<std::atomic<bool>> start_window_teardown(App& app,
                                                         std::optional<Deadline> stops_deadline,
                                                         Deadline deadline) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  app.post_task(core::command_pool(), [&app, done, stops_deadline, deadline] {
    if (stops_deadline) wait_for_stops(app, *stops_deadline);
    end_session(app, true);
    wait_for_stops(app, deadline);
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
  // A user who closes the window while the transcript finishes has been
  // told that the rest is lost: the teardown takes the draining session.
  auto done = start_window_teardown(app, std::nullopt,
                                    std::chrono::steady_clock::now() + kQuitTeardownBound);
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
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto done = start_window_teardown(app, deadline - kQuitCloseReserve, deadline);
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
