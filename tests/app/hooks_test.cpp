#include "app/hooks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/commands.hpp"
#include "app/fixture.hpp"
#include "app/session_wiring.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::app::testing {
namespace {

class HooksTest : public AppFixture {
 protected:
  void SetUp() override { install(); }
};

TEST_F(HooksTest, PageLoadEndsTheSessionInATaskWithoutWaiting) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  sessions->on_end = [released](bool) { released.wait(); };
  on_page_load(app);  // returns although the teardown is still blocked
  on_page_load(app);  // every notification gets its own task
  release.set_value();
  ASSERT_TRUE(sessions->wait_for_ends(2));
  EXPECT_EQ(sessions->ends(), (std::vector<bool>{false, false}));
}

// The teardown's events and redraws are queued for the main thread, which
// is the thread waiting in the hook: it must keep running them.
TEST_F(HooksTest, DestroyingTheMainWindowWaitsForTheTeardownWhileRunningPostedWork) {
  session_state("A", "running");
  tray.calls.clear();
  bool ran_on_main = false;
  sessions->on_end = [&](bool) {
    app.emit("rara://session-state", Json{{"sessionId", "A"}, {"state", "stopped"}});
    app.main_thread().invoke([&] { ran_on_main = true; });
  };
  on_window_event(app, "main", WindowEventKind::Destroyed);
  // A draining session is the teardown's to take; only then does the hook
  // wait for a stop, one that had taken its session out of the slot.
  EXPECT_EQ(sessions->calls(), (std::vector<std::string>{"end, window closed", "wait for stops"}));
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(depicted(), std::nullopt);
  host.main.drain();
  EXPECT_EQ(tray.tooltip, tray::tooltip(tray::TrayLanguage::En, tray::TrayDepiction::Idle));
}

TEST_F(HooksTest, OtherWindowEventsAreIgnored) {
  const std::vector<std::pair<std::string, WindowEventKind>> ignored = {
      {"main", WindowEventKind::CloseRequested}, {"main", WindowEventKind::Resized},
      {"main", WindowEventKind::Moved},          {"main", WindowEventKind::Focused},
      {"main", WindowEventKind::FileDrop},       {"Main", WindowEventKind::Destroyed},
      {"main2", WindowEventKind::Destroyed},
  };
  for (const auto& [label, kind] : ignored) on_window_event(app, label, kind);
  EXPECT_TRUE(sessions->ends().empty());
}

TEST_F(HooksTest, WithTheRealSessionAnEmptySlotEndsQuietly) {
  app.set_audio_backend(rara::testing::FakeAudioBackend::with_mic_and_speaker());
  wire_sessions(app);
  log::CaptureSink logs;
  on_window_event(app, "main", WindowEventKind::Destroyed);
  host.main.drain();
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(logs.lines().empty());
}

// A logout, shutdown or Ctrl+C takes the road of a destroyed window, once:
// a second signal while the first teardown runs (here: delivered on the
// main thread while it waits) starts none, and neither does the window's
// destruction that the quit then brings.
TEST_F(HooksTest, AQuitRequestEndsTheSessionOnceAndThenQuits) {
  session_state("A", "running");
  log::CaptureSink logs;
  sessions->on_end = [&](bool) {
    app.emit("rara://session-state", Json{{"sessionId", "A"}, {"state", "stopped"}});
    app.main_thread().invoke([&] { on_quit_request(app, "SIGINT"); });
  };
  on_quit_request(app, "SIGTERM");
  // A stop under way finishes before the teardown, which ends what is left.
  EXPECT_EQ(sessions->calls(),
            (std::vector<std::string>{"wait for stops", "end, window closed", "wait for stops"}));
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"quit "});
  EXPECT_EQ(depicted(), std::nullopt);
  on_window_event(app, "main", WindowEventKind::Destroyed);
  on_quit_request(app, "SIGHUP");
  EXPECT_EQ(sessions->ends(), std::vector<bool>{true});
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"quit "});
  EXPECT_EQ(
      logs.messages(log::Level::Warn, kCommandsLogTarget),
      (std::vector<std::string>{"SIGINT received while the program is already ending — ignored",
                                "SIGHUP received while the program is already ending — ignored"}));
  EXPECT_TRUE(logs.contains(log::Level::Info,
                            "SIGTERM received — ending the program as if its window were closed"));
}

// A stop whose drain never ends does not get the whole bound: the teardown
// still takes the draining session and closes its meeting in time.
TEST_F(HooksTest, AQuitRequestLeavesTheTeardownTimeWhenAStopNeverEnds) {
  std::vector<std::chrono::steady_clock::time_point> deadlines;
  sessions->on_wait_for_stops = [&](std::chrono::steady_clock::time_point deadline) {
    deadlines.push_back(deadline);
    if (deadlines.size() > 1) return true;  // its drain was cut: it ends at once
    std::this_thread::sleep_until(deadline);
    return false;
  };
  log::CaptureSink logs;
  on_quit_request(app, "SIGTERM", kQuitCloseReserve + std::chrono::milliseconds(100));
  EXPECT_EQ(sessions->calls(),
            (std::vector<std::string>{"wait for stops", "end, window closed", "wait for stops"}));
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"quit "});
  EXPECT_TRUE(logs.messages(log::Level::Error, kCommandsLogTarget).empty());
}

// A teardown stuck past its bound does not keep the program from ending.
TEST_F(HooksTest, AQuitRequestQuitsWhenTheTeardownOverrunsItsBound) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  sessions->on_end = [released](bool) { released.wait(); };
  log::CaptureSink logs;
  on_quit_request(app, "SIGTERM", std::chrono::milliseconds(20));
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"quit "});
  EXPECT_TRUE(sessions->ends().empty());
  EXPECT_TRUE(logs.contains(log::Level::Error,
                            "the session did not end within 0.02 s of SIGTERM — the program ends "
                            "without it"));
  release.set_value();
  ASSERT_TRUE(sessions->wait_for_ends(1));
}

}  // namespace
}  // namespace rara::app::testing
