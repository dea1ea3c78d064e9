#pragma once
// An application over the fakes, with RaraState registered and the tray
// installed as the setup hook would.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "app/fakes.hpp"
#include "app/tray.hpp"
#include "session/active_session.hpp"
#include "support/eventually.hpp"

namespace rara::app::testing {

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    auto control = std::make_unique<FakeSessions>();
    sessions = control.get();
    app.set_session_control(std::move(control));
  }

  // Registers RaraState (store unavailable) and installs the tray.
  void install(tray::EnvLookup env = no_env) {
    app.manage(std::make_unique<RaraState>(dir.path(), std::string("store closed for the test"),
                                           std::make_shared<platform::HttpClient>()));
    ASSERT_TRUE(tray::install_indicator(app, env));
    tray.calls.clear();
  }

  // Emits a session-state event the way the session does, then lets the
  // main thread apply what was queued.
  void session_state(const std::string& id, const std::string& state) {
    app.emit(
        "rara://session-state",
        Json{{"sessionId", id}, {"state", state}, {"micActive", true}, {"systemActive", false}});
    host.main.drain();
  }

  // Puts an empty stand-in session into the slot (the shell never looks
  // inside a session; the slot stops its watcher, which it has none of).
  void occupy_slot() {
    auto guard = app.rara_state_or_panic().session.mutex.lock();
    app.rara_state_or_panic().session.active = std::make_shared<session::ActiveSession>();
  }

  // Runs main-thread work until pred holds (safety timeout only).
  bool pump_until(const std::function<bool()>& pred) {
    const bool reached = rara::testing::eventually(
        [&] {
          if (pred()) return true;
          host.main.drain();
          return false;
        },
        std::chrono::seconds(60));
    if (reached) host.main.drain();
    return reached;
  }

  std::optional<std::string> depicted() { return app.tray_runtime().depicted(); }
  TrayRuntime::Shown shown() {
    std::lock_guard lock(app.tray_runtime().mutex);
    return app.tray_runtime().shown;
  }

  Result<std::filesystem::path> resolve() {
    if (!app_dir_resolves) return fail("no home directory");
    return dir.path();
  }

  TempDir dir;
  bool app_dir_resolves = true;
  FakeHost host;
  FakeTray tray;
  // Reset by a test that destroys the application before the end.
  std::unique_ptr<App> owned_app = std::make_unique<App>(host, tray, [this] { return resolve(); });
  App& app = *owned_app;
  FakeSessions* sessions = nullptr;
};

}  // namespace rara::app::testing
