// The shell wired to the real meeting session: a session started through the
// dispatcher, with a generated Whisper model on disk and a scripted audio
// device layer, ended by a page reload, the tray's objection, the
// destruction of the main window or a quit request.

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/fixture.hpp"
#include "app/hooks.hpp"
#include "app/session_wiring.hpp"
#include "app/setup.hpp"
#include "core/log.hpp"
#include "support/fake_audio_backend.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/slow_storage.hpp"

namespace rara::app::testing {
namespace {

class SessionRoadTest : public AppFixture {
 protected:
  void SetUp() override {
    app.set_audio_backend(rara::testing::FakeAudioBackend::with_mic_and_speaker());
    wire_sessions(app);
    ASSERT_TRUE(setup_app(app, no_env));
    tray.calls.clear();
  }

  void TearDown() override {
    // Whatever a failed test left running ends before the fakes go away.
    app.sessions().end_session_on_window_close(false);
  }

  std::shared_ptr<RecordingResponder> call(std::string command, Json args) {
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatch_command(
        app, {std::move(command), std::move(args), {"main", true, true}, responder}));
    EXPECT_TRUE(pump_until([&] { return responder->answers() > 0; }));
    return responder;
  }

  static Json start_args(const std::string& model) {
    auto now = core::system_clock().wall_ms();
    return Json{{"args",
                 {{"microphone", nullptr},
                  {"systemAudio", false},
                  {"modelId", model},
                  {"language", "en"},
                  {"consent",
                   {{"announceVersion", "local-v1"},
                    {"announceShownAtMs", now - 1000},
                    {"acknowledgedAtMs", now}}}}}};
  }

  // Starts a session on a generated "tiny" model; answers its id.
  std::string start() {
    std::filesystem::create_directories(dir.path() / "models");
    auto written = rara::testing::write_ggml_whisper_model(dir.path() / "models" / "ggml-tiny.bin",
                                                           rara::testing::WhisperDims::tiny(), 7);
    EXPECT_TRUE(written) << written.error();
    auto answer = call("rara_start_session", start_args("tiny"));
    if (!answer->resolved()) {
      ADD_FAILURE() << answer->value();
      return {};
    }
    EXPECT_EQ(answer->value().at("persistenceAvailable"), Json(true));
    EXPECT_EQ(depicted(), answer->value().at("sessionId").get<std::string>());
    EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 RECORDING");
    return answer->value().at("sessionId").get<std::string>();
  }

  Json meetings() {
    auto answer = call("rara_list_meetings", Json::object());
    EXPECT_TRUE(answer->resolved()) << answer->value();
    return answer->value();
  }

  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : host.events_named("rara://session-state")) {
      out.push_back(e.payload.at("state").get<std::string>());
    }
    return out;
  }
};

TEST_F(SessionRoadTest, AModelThatIsNotDownloadedIsRefused) {
  auto answer = call("rara_start_session", start_args("base"));
  EXPECT_FALSE(answer->resolved());
  EXPECT_EQ(answer->value(),
            Json("model `base` is not downloaded \u2014 download it before starting a session"));
  EXPECT_TRUE(host.events().empty());
}

TEST_F(SessionRoadTest, APageReloadEndsTheSessionAndPurgesIt) {
  std::string id = start();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(meetings().size(), 1u);
  log::CaptureSink logs(log::Level::Warn);
  on_page_load(app);
  // The page hears "stopped" before the tray's listener runs.
  ASSERT_TRUE(pump_until([&] { return states().size() == 2 && !depicted(); }));
  EXPECT_EQ(states(), (std::vector<std::string>{"running", "stopped"}));
  EXPECT_EQ(depicted(), std::nullopt);
  EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 not recording");
  EXPECT_TRUE(logs.contains(log::Level::Warn,
                            "webview reloaded while session " + id + " was live \u2014 ending it"));
  EXPECT_EQ(meetings(), Json::array());
}

TEST_F(SessionRoadTest, DestroyingTheMainWindowKeepsTheMeetingAsIncomplete) {
  std::string id = start();
  ASSERT_FALSE(id.empty());
  on_window_event(app, "main", WindowEventKind::Destroyed);
  EXPECT_EQ(states(), (std::vector<std::string>{"running", "stopped"}));
  host.main.drain();
  EXPECT_EQ(depicted(), std::nullopt);
  Json listed = meetings();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.at(0).at("id"), Json(id));
  EXPECT_EQ(listed.at(0).at("complete"), Json(false));
  EXPECT_FALSE(listed.at(0).at("endedAtMs").is_null());
}

TEST_F(SessionRoadTest, TheTrayObjectionEndsTheSessionAndDestroysItsStoredCopy) {
  std::string id = start();
  ASSERT_FALSE(id.empty());
  tray.handler("rara_tray_object");
  ASSERT_TRUE(pump_until([&] { return host.events_named("rara://tray-object").size() == 2; }));
  std::vector<std::string> order;
  for (const auto& e : host.events()) {
    order.push_back(e.name + " " +
                    (e.payload.contains("phase") ? e.payload.at("phase") : e.payload.at("state"))
                        .get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "rara://session-state running", "rara://tray-object requested",
                       "rara://session-state stopped", "rara://tray-object honored"}));
  EXPECT_EQ(
      json::dump(host.events_named("rara://tray-object")[1].payload),
      R"({"sessionId":")" + id + R"(","phase":"honored","transcript":"destroyed","reason":null})");
  EXPECT_EQ(depicted(), std::nullopt);
  EXPECT_EQ(meetings(), Json::array());
}

// The store's file on storage whose writes each take a while.
class SlowStorageRoadTest : public SessionRoadTest {
 protected:
  rara::testing::SlowStorage slow;  // before SetUp opens the store

  std::filesystem::path database() const { return dir.path() / "meetings/transcripts.db"; }

  // Dispatches Stop and answers once the stop has taken its session out of
  // the slot: it drains, stores its last rows and closes its meeting from
  // here on.
  std::shared_ptr<RecordingResponder> stop_past_the_slot(const std::string& id) {
    auto stopping = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatch_command(
        app, {"rara_stop_session", Json{{"sessionId", id}}, {"main", true, true}, stopping}));
    session::SessionSlot& slot = app.rara_state_or_panic().session;
    EXPECT_TRUE(pump_until([&] {
      auto guard = slot.mutex.lock();
      return slot.active == nullptr;
    }));
    return stopping;
  }

  // What the program does last: the store held for the exit. It is never
  // released, so the store is kept past the fixture.
  void exit_the_program() {
    auto store = app.rara_state_or_panic().shared_store();
    static auto* kept = new std::vector<std::shared_ptr<store::SharedStore>>();
    kept->push_back(store);
    EXPECT_TRUE(store->hold_until_exit(std::chrono::seconds(10)));
  }
};

// A logout right after the objection: the objection has taken its session
// and its purge has begun when the signal comes. The program ends only
// after the purge, so nothing of the meeting is left in any store file.
TEST_F(SlowStorageRoadTest, AQuitRightAfterAnObjectionEndsOnlyOnceTheMeetingIsDestroyed) {
  const std::string id = start();
  ASSERT_FALSE(id.empty());
  const std::string said = "the quarterly numbers stay between us";
  {
    auto store = app.rara_state_or_panic().shared_store();
    std::vector<store::SegmentRow> rows(2);
    rows[0].text = said;
    rows[0].end_ms = 1500;
    rows[1].text = said + " again";
    rows[1].start_ms = 1500;
    rows[1].end_ms = 3000;
    ASSERT_TRUE(store->lock()->append_rows(id, rows));
  }
  ASSERT_EQ(rara::testing::store_files_holding(database(), said).empty(), false);

  slow.set_write_delay(std::chrono::milliseconds(400));
  auto objecting = std::make_shared<RecordingResponder>();
  ASSERT_TRUE(dispatch_command(
      app, {"rara_object_session", Json{{"sessionId", id}}, {"main", true, true}, objecting}));
  auto store = app.rara_state_or_panic().shared_store();
  ASSERT_TRUE(
      pump_until([&] { return !store->wait_for_purges(std::chrono::steady_clock::now()); }));
  on_quit_request(app, "SIGTERM");
  EXPECT_EQ(host.window_calls(), std::vector<std::string>{"quit "});
  // Read past the store's lock, when the quit has returned and once more
  // after the exit's hold.
  for (const bool exited : {false, true}) {
    SCOPED_TRACE(exited ? "after the exit" : "when the quit returned");
    if (exited) exit_the_program();
    EXPECT_FALSE(rara::testing::committed_meeting(database(), id).has_value());
    EXPECT_EQ(rara::testing::store_files_holding(database(), said), std::vector<std::string>{});
    EXPECT_EQ(rara::testing::store_files_holding(database(), id), std::vector<std::string>{});
  }
  ASSERT_TRUE(pump_until([&] { return objecting->answers() > 0; }));
  ASSERT_TRUE(objecting->resolved()) << objecting->value();
  EXPECT_EQ(objecting->value().at("transcript"), Json("destroyed"));
}

// A stop that has taken its session out of the slot is closing its meeting
// when the window is destroyed, or when a logout's signal comes: either
// returns only once the meeting is closed, so it keeps its end time.
TEST_F(SlowStorageRoadTest, WhatEndsTheProgramWaitsForAStopPastTheSlotToCloseItsMeeting) {
  const struct {
    const char* name;
    std::function<void(App&)> end;
    std::vector<std::string> window_calls;
  } roads[] = {
      {"window destroyed",
       [](App& a) { on_window_event(a, "main", WindowEventKind::Destroyed); },
       {}},
      {"SIGTERM", [](App& a) { on_quit_request(a, "SIGTERM"); }, {"quit "}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    host.main.drain();
    const auto calls_before = host.window_calls().size();
    slow.set_write_delay(std::chrono::milliseconds(0));
    const std::string id = start();
    ASSERT_FALSE(id.empty());
    slow.set_write_delay(std::chrono::milliseconds(400));
    auto stopping = stop_past_the_slot(id);
    road.end(app);
    const auto calls = host.window_calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + calls_before, calls.end()),
              road.window_calls);
    // Read past the store's lock: the close had ended when the road did.
    const auto closed = rara::testing::committed_meeting(database(), id);
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->ended_at.has_value());
    EXPECT_TRUE(closed->complete);
    ASSERT_TRUE(pump_until([&] { return stopping->answers() > 0; }));
    EXPECT_TRUE(stopping->resolved()) << stopping->value();
  }
}

}  // namespace
}  // namespace rara::app::testing
