#include "app/hooks.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"

namespace rara::app {
namespace {

void end_session(App& app, bool window_closed) {
  try {
    app.sessions().end_session_on_window_close(window_closed);
  } catch (const std::exception& e) {
    log::error(kCommandsLogTarget, "ending the session of a closed page failed: {}", e.what());
  }
}

}  // namespace

void on_page_load(App& app) {
  app.post_task(core::command_pool(), [&app] { end_session(app, false); });
}

void on_window_event(App& app, std::string_view window_label, WindowEventKind kind) {
  if (kind != WindowEventKind::Destroyed || window_label != kMainWindowLabel) return;
  // The teardown runs on a pool thread; this thread keeps running posted
  // work meanwhile, since the teardown's events and tray redraws are queued
  // for it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  app.post_task(core::command_pool(), [&app, done] {
    end_session(app, true);
    done->store(true);
  });
  app.main_thread().wait_until([&done] { return done->load(); });
}

}  // namespace rara::app
