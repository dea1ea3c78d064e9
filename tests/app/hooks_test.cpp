#include "app/hooks.hpp"

#include <gtest/gtest.h>

#include <future>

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
  EXPECT_EQ(sessions->ends(), std::vector<bool>{true});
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

}  // namespace
}  // namespace rara::app::testing
