/*
 * Drives the tray indicator through its three inputs: session-state events, the window's language
 * command and clicks on menu entries. An event first decides which session is depicted, under the
 * runtime's mutex, and the drawing is then carried out on the main thread, so tests drain that
 * queue before looking at the fake tray. An objection reports a request, finishes on a task of its
 * own and then reports the outcome, which is why tests pump until both events have arrived. The
 * fakes record calls in order and can be told to fail, and several tests check that a failure is
 * logged without stopping the steps that follow.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/fixture.hpp"
#include "core/log.hpp"

namespace rara::app::testing {
namespace {

using tray::TrayDepiction;
using tray::TrayLanguage;
using Level = log::Level;

// Passed to messages() so that log lines from other parts of the program do not disturb the exact
// comparisons.
constexpr std::string_view kTrayTarget = "zuna_rara_lib::tray";

class TrayTest : public AppFixture {
 protected:
  void SetUp() override { install(); }

  // Sets the depicted session directly, without an event and so without a redraw. That lets a test
  // start from any situation and count only the drawing caused by its own event.
  void depict(std::optional<std::string> id) {
    std::lock_guard lock(app.tray_runtime().mutex);
    app.tray_runtime().depicted_session = std::move(id);
  }

  std::vector<SentEvent> tray_objects() const { return host.events_named("rara://tray-object"); }
};

TEST_F(TrayTest, SessionStateDecisionTable) {
  struct Case {
    std::optional<std::string> before;
    std::string state;
    std::string event_id;
    std::optional<std::string> after;
    std::optional<TrayDepiction> drawn;  // nothing: no redraw at all
  };
  const std::optional<std::string> none;
  // "running" takes over whatever is depicted. "finishing" is followed when nothing or the same
  // session is depicted. The three end states clear the tray unless another session is depicted,
  // and redraw Idle even when it was already empty. Other words change nothing, and case matters,
  // so "Running" is ignored.
  const std::vector<Case> cases = {
      {none, "running", "A", "A", TrayDepiction::Recording},
      {"A", "running", "B", "B", TrayDepiction::Recording},
      {"A", "running", "A", "A", TrayDepiction::Recording},
      {none, "finishing", "A", "A", TrayDepiction::Finishing},
      {"A", "finishing", "A", "A", TrayDepiction::Finishing},
      {"A", "finishing", "B", "A", std::nullopt},
      {"A", "stopped", "A", none, TrayDepiction::Idle},
      {"A", "stalled", "A", none, TrayDepiction::Idle},
      {"A", "failed", "A", none, TrayDepiction::Idle},
      {none, "stopped", "A", none, TrayDepiction::Idle},
      {"A", "stopped", "B", "A", std::nullopt},
      {"A", "stalled", "B", "A", std::nullopt},
      {"A", "failed", "B", "A", std::nullopt},
      {"A", "Running", "A", "A", std::nullopt},
      {"A", "", "A", "A", std::nullopt},
      {none, "paused", "A", none, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state + " for " + c.event_id + " while " + c.before.value_or("nothing") +
                 " is depicted");
    depict(c.before);
    // Drops the calls recorded by the installation or by the previous row, so the list below
    // belongs to this event.
    tray.calls.clear();
    log::CaptureSink logs;
    session_state(c.event_id, c.state);
    EXPECT_EQ(depicted(), c.after);
    // A redraw sets icon, tooltip and menu in this order. An ignored event must leave both the
    // tray and the log untouched.
    if (c.drawn) {
      EXPECT_EQ(tray.calls, (std::vector<std::string>{"icon", "tooltip", "menu"}));
      EXPECT_EQ(shown().depiction, *c.drawn);
      EXPECT_EQ(*tray.icon, tray::render_icon(*c.drawn));
      EXPECT_EQ(tray.tooltip, tray::tooltip(TrayLanguage::En, *c.drawn));
      EXPECT_EQ(*tray.menu, tray::build_menu(*c.drawn, TrayLanguage::En));
    } else {
      EXPECT_TRUE(tray.calls.empty());
      EXPECT_TRUE(logs.lines().empty()) << "ignored events are not logged";
    }
  }
}

TEST_F(TrayTest, UnparseablePayloadsAreIgnoredWithAWarning) {
  // Besides broken JSON this refuses a repeated key, trailing text after the object, wrong value
  // types and an array whose length is not exactly two.
  const std::vector<std::string> refused = {
      "not json",
      R"({"sessionId":"A"})",
      R"({"state":"running"})",
      R"({"sessionId":"A","sessionId":"B","state":"running"})",
      R"({"sessionId":5,"state":"running"})",
      R"({"sessionId":"A","state":null})",
      R"({"sessionId":"A","state":"running"} x)",
      R"(["A"])",
      R"(["A","running","extra"])",
      R"("running")",
  };
  for (const auto& payload : refused) {
    tray.calls.clear();
    log::CaptureSink logs;
    // Called directly because emit() takes a Json value and could not carry malformed text.
    tray::on_session_state(app, payload);
    // Drawing is posted to the main thread, so without the drain an empty call list would prove
    // nothing.
    host.main.drain();
    EXPECT_TRUE(tray.calls.empty()) << payload;
    EXPECT_EQ(logs.messages(Level::Warn, kTrayTarget),
              std::vector<std::string>{"tray: unparseable session-state payload ignored"})
        << payload;
    EXPECT_EQ(depicted(), std::nullopt);
  }
  // Unknown keys are skipped, including a nested "state" of the wrong type. The array form is read
  // by position, session id first and state second.
  const std::vector<std::string> accepted = {
      R"({"micActive":true,"state":"running","sessionId":"A","extra":[1,{"state":2}]})",
      R"( ["A","running"] )",
  };
  for (const auto& payload : accepted) {
    // Cleared before each payload; otherwise the second would pass on the "A" left by the first.
    depict(std::nullopt);
    tray::on_session_state(app, payload);
    host.main.drain();
    EXPECT_EQ(depicted(), "A") << payload;
  }
}

TEST_F(TrayTest, RedrawUsesTheLanguagePreferredAtTheTimeOfTheEvent) {
  {
    // Changes the preference without drawing. The event that follows has to read the language when
    // it is handled, not keep the one from installation.
    std::lock_guard lock(app.tray_runtime().mutex);
    app.tray_runtime().language = TrayLanguage::De;
  }
  session_state("A", "running");
  EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 AUFNAHME");
  EXPECT_EQ(shown(), (TrayRuntime::Shown{TrayLanguage::De, TrayDepiction::Recording}));
}

TEST_F(TrayTest, RefreshAppliesEverythingEachTimeAndSurvivesFailures) {
  // Two identical requests give six calls: the refresh does not compare with what is already
  // shown.
  tray::refresh_indicator(app, TrayDepiction::Finishing, TrayLanguage::En);
  tray::refresh_indicator(app, TrayDepiction::Finishing, TrayLanguage::En);
  host.main.drain();
  EXPECT_EQ(tray.calls,
            (std::vector<std::string>{"icon", "tooltip", "menu", "icon", "tooltip", "menu"}));

  tray.calls.clear();
  // The fake still records a call that it refuses, so the full list shows that the menu is reached
  // after two failures. Each failure gets its own warning.
  tray.fail_icon = true;
  tray.fail_tooltip = true;
  log::CaptureSink logs;
  tray::refresh_indicator(app, TrayDepiction::Recording, TrayLanguage::De);
  host.main.drain();
  EXPECT_EQ(tray.calls, (std::vector<std::string>{"icon", "tooltip", "menu"}));
  EXPECT_EQ(*tray.menu, tray::build_menu(TrayDepiction::Recording, TrayLanguage::De));
  EXPECT_EQ(logs.messages(Level::Warn, kTrayTarget),
            (std::vector<std::string>{"tray: failed to set icon: icon refused",
                                      "tray: failed to set tooltip: tooltip refused"}));
}

TEST_F(TrayTest, MissingIndicatorStillRecordsWhatIsShown) {
  // With no indicator nothing can be drawn, yet shown() still takes the requested language and
  // depiction.
  tray.present = false;
  log::CaptureSink logs;
  tray::refresh_indicator(app, TrayDepiction::Recording, TrayLanguage::De);
  host.main.drain();
  EXPECT_TRUE(tray.calls.empty());
  EXPECT_EQ(shown(), (TrayRuntime::Shown{TrayLanguage::De, TrayDepiction::Recording}));
  EXPECT_EQ(
      logs.messages(Level::Warn, kTrayTarget),
      std::vector<std::string>{"tray: indicator missing \u2014 cannot reflect session state"});
}

// Events for one session arrive on two threads at once. Whatever order they
// are decided in, the last drawing must match the final depicted session.
TEST_F(TrayTest, ConcurrentEventsLeaveTheDrawingConsistentWithTheDecision) {
  // How the threads interleave is up to chance, so the race is run many times. The danger is a
  // decision and its drawing being ordered differently: "running" could be decided last but drawn
  // first, leaving an idle tooltip while S is depicted.
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> go{false};
    std::thread a([&] {
      // Both threads spin on the flag so that their events start as close together as possible.
      while (!go) {
      }
      app.emit("rara://session-state", Json{{"sessionId", "S"}, {"state", "running"}});
    });
    std::thread b([&] {
      while (!go) {
      }
      app.emit("rara://session-state", Json{{"sessionId", "S"}, {"state", "stopped"}});
    });
    go = true;
    a.join();
    b.join();
    // Runs after both joins, so the drawings posted by either thread have been carried out before
    // the comparison.
    host.main.drain();
    // Either event may win, so the expected drawing is derived from the decision actually reached
    // rather than fixed in advance.
    TrayDepiction expected = depicted() ? TrayDepiction::Recording : TrayDepiction::Idle;
    ASSERT_EQ(tray.tooltip, tray::tooltip(TrayLanguage::En, expected)) << "round " << round;
    ASSERT_EQ(shown().depiction, expected);
  }
}

TEST_F(TrayTest, SetTrayLanguageRedrawsOnlyOnAChange) {
  session_state("A", "running");
  tray.calls.clear();
  {
    log::CaptureSink logs;
    // "de-AT" selects German. The redraw keeps the current depiction, so the tooltip changes
    // language but still says that a recording is running.
    auto answer = tray::set_tray_language(app, Json{{"lang", "de-AT"}});
    host.main.drain();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 AUFNAHME");
    EXPECT_EQ(tray.calls.size(), 3u);
    EXPECT_EQ(logs.messages(Level::Info, kTrayTarget),
              std::vector<std::string>{"tray: language set to De by the window"});
  }
  // Languages are compared, not tags: "DE" differs in spelling from "de-AT" but is still German,
  // so nothing is drawn or logged. The extra argument key is ignored.
  for (const char* same : {"de-AT", "DE"}) {
    tray.calls.clear();
    log::CaptureSink logs;
    auto answer = tray::set_tray_language(app, Json{{"lang", same}, {"other", 1}});
    host.main.drain();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(tray.calls.empty()) << same;
    EXPECT_TRUE(logs.lines().empty()) << same;
  }
}

TEST_F(TrayTest, SetTrayLanguageRefusals) {
  // An unsupported tag is quoted back exactly as given, with its spaces. A missing key and a value
  // of the wrong type get separate messages.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"lang", "fr"}}, "unsupported tray language `fr`"},
      {Json{{"lang", " fr "}}, "unsupported tray language ` fr `"},
      {Json{{"lang", ""}}, "unsupported tray language ``"},
      {Json::object(),
       "invalid args `lang` for command `rara_set_tray_language`: command "
       "rara_set_tray_language missing required key lang"},
      {Json{{"lang", 1}},
       "invalid args `lang` for command `rara_set_tray_language`: invalid type: integer `1`, "
       "expected a string"},
  };
  for (const auto& [args, error] : cases) {
    auto answer = tray::set_tray_language(app, args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error(), error);
    // Taken after the command has returned and released at the end of each pass, so it is not held
    // during the next call.
    std::lock_guard lock(app.tray_runtime().mutex);
    EXPECT_EQ(app.tray_runtime().language, TrayLanguage::En);
  }
  host.main.drain();
  EXPECT_TRUE(tray.calls.empty());
}

TEST_F(TrayTest, ObjectionWithNothingDepictedDoesNothing) {
  log::CaptureSink logs;
  // With nothing depicted there is no session to object to, so no request is announced, no window
  // is brought up and a warning is the only trace.
  tray.handler("rara_tray_object");
  host.main.drain();
  EXPECT_TRUE(tray_objects().empty());
  EXPECT_TRUE(host.window_calls().empty());
  EXPECT_EQ(logs.messages(Level::Warn, kTrayTarget),
            std::vector<std::string>{
                "tray: objection requested with no session depicted \u2014 ignored"});
}

TEST_F(TrayTest, ObjectionWithAnEmptySlotIsRefused) {
  // The event makes the tray depict A, but nothing occupies the session slot. The objection is
  // therefore announced and then refused before the session layer is asked, as the empty
  // objected() list shows.
  session_state("A", "running");
  log::CaptureSink logs;
  tray.handler("rara_tray_object");
  // The outcome comes from a task, so the test keeps pumping until the request and its answer are
  // both there.
  ASSERT_TRUE(pump_until([&] { return tray_objects().size() == 2; }));
  auto events = tray_objects();
  EXPECT_EQ(json::dump(events[0].payload),
            R"({"sessionId":"A","phase":"requested","transcript":null,"reason":null})");
  EXPECT_EQ(
      json::dump(events[1].payload),
      R"({"sessionId":"A","phase":"refused","transcript":null,"reason":"no session is running"})");
  EXPECT_TRUE(sessions->objected().empty());
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
  EXPECT_TRUE(logs.contains(Level::Info, "tray: objection requested for session A"));
  EXPECT_TRUE(
      logs.contains(Level::Warn, "tray: objection could not be completed: no session is running"));
  EXPECT_EQ(depicted(), "A") << "a refused objection leaves the tray as it was";
}

TEST_F(TrayTest, HonoredObjectionReportsInEventOrder) {
  session_state("A", "running");
  occupy_slot();
  // Announces the end of the session from inside the objection, so the "stopped" event must appear
  // between "requested" and "honored". The outcome carries two spellings: "destroyed" goes into
  // the event, "Destroyed" into the log line.
  sessions->on_object = [&](const std::string& id) -> Result<ObjectionOutcome> {
    app.emit("rara://session-state", Json{{"sessionId", id}, {"state", "stopped"}});
    return ObjectionOutcome{"destroyed", "Destroyed", std::nullopt};
  };
  log::CaptureSink logs;
  tray.handler("rara_tray_object");
  ASSERT_TRUE(pump_until([&] { return tray_objects().size() == 2; }));
  std::vector<std::string> order;
  for (const auto& e : host.events()) order.push_back(e.name + " " + json::dump(e.payload));
  EXPECT_EQ(
      order,
      (std::vector<std::string>{
          R"(rara://session-state {"sessionId":"A","state":"running","micActive":true,"systemActive":false})",
          R"(rara://tray-object {"sessionId":"A","phase":"requested","transcript":null,"reason":null})",
          R"(rara://session-state {"sessionId":"A","state":"stopped"})",
          R"(rara://tray-object {"sessionId":"A","phase":"honored","transcript":"destroyed","reason":null})",
      }));
  EXPECT_EQ(sessions->objected(), std::vector<std::string>{"A"});
  EXPECT_EQ(depicted(), std::nullopt);
  EXPECT_EQ(tray.tooltip, tray::tooltip(TrayLanguage::En, TrayDepiction::Idle));
  EXPECT_TRUE(logs.contains(Level::Info, "tray: objection honored \u2014 stored copy: Destroyed"));
}

// The user objected to the session they saw; if another session holds the
// slot by the time the task runs, that one is not the one objected to.
TEST_F(TrayTest, ObjectionTargetsTheSessionCapturedAtTheRequest) {
  // B holds the slot and is depicted, while the objection is completed for A. The id passed in
  // must reach the session layer unchanged, and the refusal must leave B depicted.
  occupy_slot();
  session_state("B", "running");
  sessions->on_object = [](const std::string& id) -> Result<ObjectionOutcome> {
    return fail("unknown session `" + id + "`");
  };
  // Calls the second half of an objection directly, so there is no "requested" event and exactly
  // one is expected.
  tray::complete_objection(app, "A");
  EXPECT_EQ(sessions->objected(), std::vector<std::string>{"A"});
  auto events = tray_objects();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      json::dump(events[0].payload),
      R"({"sessionId":"A","phase":"refused","transcript":null,"reason":"unknown session `A`"})");
  EXPECT_EQ(depicted(), "B");
}

TEST_F(TrayTest, ObjectionGoesOnWhenTheRequestCannotBeEmitted) {
  session_state("A", "running");
  occupy_slot();
  // Set after the session event, so A is already depicted and only the objection's own events
  // fail.
  host.fail_emit = true;
  log::CaptureSink logs;
  tray.handler("rara_tray_object");
  ASSERT_TRUE(pump_until([&] { return sessions->objected().size() == 1; }));
  // A second wait is needed because the objection is recorded before its outcome is emitted, and
  // the first wait may end between the two.
  ASSERT_TRUE(pump_until([&] {
    return logs.contains(Level::Warn, "tray: failed to emit the objection outcome: web view gone");
  }));
  EXPECT_TRUE(logs.contains(Level::Warn, "tray: failed to emit objection request: web view gone"));
}

// The objection task holds the application, so the application waits for
// it; the main thread keeps running posted work meanwhile, which is where
// this test lets the task go on.
TEST_F(TrayTest, TheApplicationOutlivesAnObjectionStillRunning) {
  session_state("A", "running");
  occupy_slot();
  std::atomic<bool> entered{false};
  std::promise<void> release;
  // A shared future keeps the lambda copyable, which a captured std::future would prevent, and can
  // be waited on from a const call operator.
  sessions->on_object = [&entered, released = release.get_future().share()](
                            const std::string&) -> Result<ObjectionOutcome> {
    entered = true;
    released.wait();
    return ObjectionOutcome{"destroyed", "Destroyed", std::nullopt};
  };
  tray.handler("rara_tray_object");
  // The task must be inside the objection before the application is destroyed; otherwise the test
  // would not cover a running one.
  ASSERT_TRUE(pump_until([&] { return entered.load(); }));
  // Only queued here, not run. The promise is fulfilled when the destruction below runs posted
  // main-thread work while it waits; a plain blocking wait for the task would never end.
  host.main.post([&release] { release.set_value(); });
  // From here on the application is gone, so the remaining lines use the host alone.
  owned_app.reset();
  EXPECT_EQ(tray_objects().size(), 2u) << "the outcome is reported before the application goes";
  host.main.drain();
}

TEST_F(TrayTest, ShowMainWindowRestoresOrRebuilds) {
  tray.handler("rara_tray_show");
  EXPECT_EQ(host.window_calls(),
            (std::vector<std::string>{"show main", "unminimize main", "focus main"}));

  // With the window gone the same entry has to build a new one and finish by focusing it. The call
  // list still holds the three earlier calls, so just the last one is checked.
  host.windows.clear();
  tray.handler("rara_tray_show");
  EXPECT_EQ(host.window_calls().back(), "focus main");
  EXPECT_TRUE(host.has_window("main"));

  log::CaptureSink logs;
  // The first attempt has a window config and fails at creation. Clearing the configs afterwards
  // makes the second attempt fail earlier, with its own warning.
  host.windows.clear();
  host.fail_create_window = true;
  tray::show_main_window(app);
  host.window_configs.clear();
  tray::show_main_window(app);
  EXPECT_EQ(logs.messages(Level::Warn, kTrayTarget),
            (std::vector<std::string>{"tray: failed to recreate main window: no display",
                                      "tray: no `main` window config to recreate from"}));
  tray.handler("rara_tray_status");  // disabled entry: nothing
}

}  // namespace
}  // namespace rara::app::testing
