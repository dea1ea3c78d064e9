// The page bridge without a web view: messages in, scripts out.
#include "platform/gtk/page_bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/tray_appearance.hpp"
#include "config/page_capability.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "platform/gtk/webview_policy.hpp"

namespace rara::platform::gtk {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view kPageUri = "zuna://localhost/index.html";

// A bridge over a queue main thread that records the delivered messages.
class BridgeFixture : public ::testing::Test {
 protected:
  explicit BridgeFixture(std::string label = "main") {
    // The last argument stands in for the web view: each script the bridge would run in the page
    // is only stored.
    bridge = std::make_shared<PageBridge>(
        main, label, config::page_capability(),
        [this](const std::string& script) { scripts.push_back(script); });
    bridge->set_handlers({
        [this](app::CommandRequest request) {
          // The request is kept without an answer, so each test decides when, from which thread
          // and whether its responder replies.
          requests.push_back(std::move(request));
          return true;
        },
        [this](std::string_view label) -> Result<Unit> {
          destroyed.emplace_back(label);
          return ok();
        },
    });
  }

  // Every message delivered so far, in order, read back from the scripts.
  std::vector<Json> delivered() {
    // The bridge leaves its output on the queue, so scripts is complete only after draining.
    // Nothing is cleared, and a later call returns the earlier messages again.
    main.drain();
    std::vector<Json> out;
    const std::string prefix = "window.__ZUNA_SHELL_RECEIVE__ && window.__ZUNA_SHELL_RECEIVE__(";
    for (const std::string& script : scripts) {
      EXPECT_TRUE(script.starts_with(prefix)) << script;
      // Drops the two characters that close the call, which leaves a JSON array. One script may
      // carry several messages.
      const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
      for (const Json& m : Json::parse(literal)) out.push_back(m);
    }
    return out;
  }

  // Sends as the top frame's bridge script does.
  void send(Json message, std::string_view uri = kPageUri) {
    // A key given by the test is kept, even a null one, which is how forged messages get through
    // this helper unchanged.
    if (!message.contains("key")) message["key"] = bridge->key();
    bridge->on_message(message.dump(), uri);
  }

  // Message text as the bridge script writes it, @KEY@ standing for its key.
  void send_text(std::string text) {
    const std::string_view placeholder = "@KEY@";
    // Text without the placeholder goes out as it is. Tests use this form for input that Json
    // cannot produce, such as a lone surrogate escape or a missing brace.
    if (const auto at = text.find(placeholder); at != std::string::npos)
      text.replace(at, placeholder.size(), bridge->key());
    bridge->on_message(text, kPageUri);
  }

  // Declared before the bridge, which is built on it, so that it is destroyed after it.
  core::QueueMainThread main;
  std::shared_ptr<PageBridge> bridge;
  std::vector<std::string> scripts;
  std::vector<app::CommandRequest> requests;
  std::vector<std::string> destroyed;
};

// The host has to end at a slash, a question mark or the end of the text. A mere prefix test would
// accept the longer host name and the one with a port.
TEST(OwnOrigin, OnlyOurSchemeAndHost) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"zuna://localhost/index.html", true},
           {"zuna://localhost/", true},
           {"zuna://localhost", true},
           {"zuna://localhost?x=1", true},
           {"zuna://localhost.evil.example/", false},
           {"zuna://localhost:8080/", false},
           {"zuna://evil/", false},
           {"http://localhost/", false},
           {"file:///home/user/meeting.txt", false},
           {"about:blank", false},
           {"", false},
       }) {
    EXPECT_EQ(is_own_origin(c.uri), c.own) << c.uri;
    // Navigation follows the same rule as message origin, so the page cannot move to an address
    // whose messages would then be refused.
    EXPECT_EQ(navigation_allowed(c.uri), c.own) << c.uri;
  }
}

TEST(ScriptLiteral, LineSeparatorsAreEscaped) {
  Json payload = Json::object();
  payload["text"] = "a\u2028b\u2029c</script>\u00e4";
  const std::string literal = script_literal(payload);
  // U+2028 and U+2029 may stand raw in JSON but ended a line in older JavaScript string literals.
  // Only these two are escaped; the closing tag and the umlaut pass through, and the result still
  // parses as JSON.
  EXPECT_EQ(literal, "{\"text\":\"a\\u2028b\\u2029c</script>\u00e4\"}");
  EXPECT_EQ(Json::parse(literal), payload);
}

TEST(WebLanguages, FromTheMessagesLocale) {
  using Languages = std::vector<std::string>;
  // The language is lowercased, the region uppercased, and whatever follows a dot or an at sign is
  // dropped: "DE_at" gives "de-AT" and then plain "de". A region is two letters or three digits,
  // so "de_CHE" keeps only "de". In "de1_CH" the language stops at the digit and the region is
  // lost with it. C, POSIX, blank, unset and non-ASCII languages fall back to "en".
  const std::vector<std::pair<std::optional<std::string>, Languages>> cases = {
      {"de_CH.UTF-8", {"de-CH", "de"}},
      {"de_DE@euro", {"de-DE", "de"}},
      {"en_US.UTF-8", {"en-US", "en"}},
      {"es_419.UTF-8", {"es-419", "es"}},
      {" fr ", {"fr"}},
      {"DE_at", {"de-AT", "de"}},
      {"ast_ES.UTF-8", {"ast-ES", "ast"}},
      {"de-AT", {"de-AT", "de"}},
      {"de_CHE", {"de"}},  // not a region code
      {"deutsch", {"deutsch"}},
      {"German", {"german"}},
      {"de", {"de"}},
      {"de1_CH", {"de"}},
      {"C", {"en"}},
      {"C.UTF-8", {"en"}},
      {"POSIX", {"en"}},
      {"   ", {"en"}},
      {"d\u00e9_CH", {"en"}},
      {std::nullopt, {"en"}},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(web_languages(locale), expected) << locale.value_or("(none)");
  }

  // The page speaks German when its first language starts with "de"; the
  // tray reads the same variable. Both must always agree.
  static std::optional<std::string> lang;
  // The lambda captures nothing, which is possible because lang is static. The returned pointer
  // stays good until lang is assigned again in the next round.
  const auto lookup = [](const char* name) -> const char* {
    return std::string_view(name) == "LANG" && lang ? lang->c_str() : nullptr;
  };
  for (const auto& [locale, expected] : cases) {
    lang = locale;
    // Taking the first entry relies on the list not being empty, which the fallback to "en"
    // ensures. "deutsch" counts as German by its first two letters, so the tray has to accept it
    // as well.
    const bool page_german = unicode::to_lower_ascii(web_languages(locale).at(0)).starts_with("de");
    const bool tray_german =
        app::tray::language_from_environment(lookup) == app::tray::TrayLanguage::De;
    EXPECT_EQ(page_german, tray_german) << locale.value_or("(none)");
  }
}

TEST(AutomationFlag, ReadFromTheCommandLine) {
  using namespace std::string_literals;
  // Arguments are separated by NUL bytes, and the s suffix keeps them: a plain C string would end
  // after the program name.
  EXPECT_TRUE(automation_requested("zuna-meetings\0--automation\0"s));
  // The last argument counts even without a closing NUL.
  EXPECT_TRUE(automation_requested("zuna-meetings\0-x\0--automation"s));
  EXPECT_FALSE(automation_requested("zuna-meetings\0"s));
  EXPECT_FALSE(automation_requested("--automation\0"s));  // the program's own name
  // The whole argument has to match, so a flag with a value attached is not accepted.
  EXPECT_FALSE(automation_requested("zuna-meetings\0--automation=1\0"s));
}

TEST_F(BridgeFixture, CommandCallReachesTheDispatcherWithItsSender) {
  send({{"kind", "invoke"},
        {"id", 7},
        {"cmd", "rara_list_models"},
        {"args", {{"modelId", "tiny"}}}});
  // The handler runs inside on_message, so the request is here before the queue has been drained.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, "rara_list_models");
  EXPECT_EQ(requests[0].args, (Json{{"modelId", "tiny"}}));
  EXPECT_EQ(requests[0].sender.window_label, "main");
  EXPECT_TRUE(requests[0].sender.main_frame);
  EXPECT_TRUE(requests[0].sender.own_origin);

  requests[0].responder->resolve(Json::array({1, 2}));
  // A responder answers once. The second call must neither send another reply nor change the
  // first.
  requests[0].responder->reject(Json("ignored: the first answer counts"));
  const auto out = delivered();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", {1, 2}}}));
}

TEST_F(BridgeFixture, MissingArgsBecomeAnEmptyObjectAndErrorsTravelAsText) {
  send({{"kind", "invoke"}, {"id", 1}, {"cmd", "rara_install_id"}});
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].args, Json::object());
  requests[0].responder->reject(Json("no app config dir"));
  EXPECT_THAT(delivered(),
              ElementsAre(Json{
                  {"kind", "reply"}, {"id", 1}, {"ok", false}, {"error", "no app config dir"}}));
}

TEST_F(BridgeFixture, MessagesFromAnotherOriginAreDropped) {
  log::CaptureSink logs(log::Level::Warn);
  for (std::string_view uri :
       {"zuna://evil/", "http://localhost/index.html", "file:///tmp/x.html", ""}) {
    // The helper adds the right key, so the address alone is what gets these messages refused.
    send({{"kind", "invoke"}, {"id", 1}, {"cmd", "rara_purge_meeting"}}, uri);
    send({{"kind", "destroy"}, {"id", 2}, {"label", "main"}}, uri);
  }
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(delivered().empty());
  EXPECT_TRUE(destroyed.empty());
  EXPECT_FALSE(logs.lines().empty());
}

TEST_F(BridgeFixture, MessagesWithoutTheBridgesKeyAreDropped) {
  log::CaptureSink logs(log::Level::Warn);
  // What a frame inside the page, or page code posting to the channel
  // itself, can write: a "top frame" flag, no key, a wrong or guessed key,
  // the key of another window's bridge.
  PageBridge other(main, "main", config::page_capability(), [](const std::string&) {});
  // Null, empty, too short, one character missing at the front, one added at the end, another
  // bridge's key with the same label, and a number instead of text. The near misses rule out a
  // prefix or suffix comparison, and the last a check that expects a string without testing for
  // it.
  const std::vector<Json> forged_keys = {
      nullptr, "", "0", bridge->key().substr(1), bridge->key() + "0", other.key(), 1};
  // This one has no key at all, so it bypasses the helper, which would add the right one.
  bridge->on_message(R"({"kind":"invoke","id":2,"cmd":"rara_purge_meeting","top":true})", kPageUri);
  for (const Json& key : forged_keys) {
    send({{"kind", "invoke"},
          {"id", 3},
          {"cmd", "rara_purge_meeting"},
          {"args", {{"meetingId", "m"}}},
          {"top", true},
          {"key", key}});
    send({{"kind", "intercept-close"}, {"id", 4}, {"on", true}, {"key", key}});
  }
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(bridge->close_intercepted());
  EXPECT_TRUE(delivered().empty());
  // Each refused message logs exactly one warning: one without a key plus two for each of the 7
  // forged keys, 15 in all.
  EXPECT_EQ(logs.messages(log::Level::Warn).size(), 1 + 2 * forged_keys.size());
  EXPECT_TRUE(logs.contains(log::Level::Warn,
                            "webview: page message refused: not sent by the top frame's bridge"));
  // Each window's bridge has a key of its own, and its script carries it.
  EXPECT_NE(other.key(), bridge->key());
  EXPECT_EQ(bridge->key().size(), 32u);
  // The page side learns the key from the injected script, where it stands as a quoted string.
  EXPECT_NE(bridge->injected_script().find("\"" + bridge->key() + "\""), std::string::npos);
}

TEST_F(BridgeFixture, LoneSurrogatesAreAnsweredWhenTheRequestIsFound) {
  log::CaptureSink logs(log::Level::Warn);
  const std::string expected_text = "text without lone UTF-16 surrogates";
  // The general answer, used when the fault cannot be pinned on an argument of a named command.
  const std::string unreadable =
      "the page message could not be read: it holds a lone UTF-16 surrogate";
  struct Case {
    std::string text;
    std::string error;
  };
  // The error names the top-level argument that holds the fault, however deep it lies: in the
  // second case it is `b`, reported as a sequence because its value is an array. Where the
  // argument is itself a string it is quoted with U+FFFD for each lone half, so two halves in the
  // wrong order show two of them.
  const std::vector<Case> answered = {
      {R"({"kind":"invoke","cmd":"rara_purge_meeting","args":{"meetingId":"\ud800"},"id":1,"key":"@KEY@"})",
       "invalid args `meetingId` for command `rara_purge_meeting`: invalid value: string "
       "\"\uFFFD\", expected " +
           expected_text},
      // A low half alone, deep inside the second argument.
      {R"({"kind":"invoke","cmd":"rara_x","args":{"a":"ok","b":["x","y\uDC00"]},"id":2,"key":"@KEY@"})",
       "invalid args `b` for command `rara_x`: invalid value: sequence, expected " + expected_text},
      // Halves in the wrong order.
      {R"({"kind":"invoke","cmd":"rara_x","args":{"t":"\udc00\ud800"},"id":3,"key":"@KEY@"})",
       "invalid args `t` for command `rara_x`: invalid value: string \"\uFFFD\uFFFD\", "
       "expected " +
           expected_text},
      // No readable command name, or no command at all.
      {R"({"kind":"invoke","cmd":"rara_\ud800","args":{},"id":4,"key":"@KEY@"})", unreadable},
      {R"({"kind":"listen","listener":9,"event":"\ud800","id":5,"key":"@KEY@"})", unreadable},
  };
  for (const Case& c : answered) send_text(c.text);
  // Nothing to answer: no id, not our bridge, not JSON even once repaired.
  send_text(R"({"kind":"invoke","cmd":"rara_x","args":{"t":"\ud800"},"key":"@KEY@"})");
  // There is no placeholder here, so the wrong key stays in the text. Repairing a message must not
  // get it past the key check.
  send_text(R"({"kind":"invoke","cmd":"rara_x","args":{"t":"\ud800"},"id":6,"key":"forged"})");
  // The closing brace is missing, so replacing the surrogate still does not give valid JSON and no
  // id can be read.
  send_text(R"({"kind":"invoke","cmd":"rara_x","args":{"t":"\ud800"},"id":7,"key":"@KEY@")");

  std::vector<Json> expected;
  for (std::size_t i = 0; i < answered.size(); ++i) {
    // The cases carry the ids 1 to 5 in order, hence i + 1. The three unanswerable messages with
    // them add no reply.
    expected.push_back(
        {{"kind", "reply"}, {"id", i + 1}, {"ok", false}, {"error", answered[i].error}});
  }
  EXPECT_EQ(delivered(), expected);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(logs.contains(log::Level::Warn, "webview: unreadable page message ignored"));

  // Whole pairs and escaped backslashes are ordinary text.
  send_text(
      R"({"kind":"invoke","cmd":"rara_x","args":{"t":"\ud83d\ude00 \\ud800"},"id":8,"key":"@KEY@"})");
  ASSERT_EQ(requests.size(), 1u);
  // The first two escapes form one pair, U+1F600. The doubled backslash is an escaped backslash
  // followed by the plain letters ud800, which a simple search for the escape would take for a
  // lone half.
  EXPECT_EQ(requests[0].args, (Json{{"t", "\U0001F600 \\ud800"}}));
}

TEST_F(BridgeFixture, MalformedMessagesAreIgnoredOrRefused) {
  log::CaptureSink logs(log::Level::Warn);
  for (std::string text :
       {R"(not json)", R"([])", R"({"kind":"invoke","key":"@KEY@"})", R"({"id":1,"key":"@KEY@"})",
        R"({"kind":"invoke","id":"1","cmd":"x","key":"@KEY@"})"}) {
    // These are not JSON, not an object, or lack a kind or a numeric id, so they are dropped
    // without a reply.
    send_text(text);
  }
  EXPECT_TRUE(delivered().empty());
  send({{"kind", "invoke"}, {"id", 3}});  // no command name
  send({{"kind", "teleport"}, {"id", 4}});
  // Both of these have a kind and a numeric id, so the page can be told of the refusal and its
  // pending call does not hang.
  const auto out = delivered();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].at("ok"), false);
  EXPECT_EQ(out[1].at("error"), "unknown page message kind teleport");
  EXPECT_TRUE(requests.empty());
}

TEST_F(BridgeFixture, EventsReachThePageOnlyWhileListenedTo) {
  // Nobody listens yet. The event is lost rather than kept for a later listener.
  bridge->emit("rara://session-state", {{"state", "running"}});
  send({{"kind", "listen"}, {"id", 1}, {"listener", 10}, {"event", "rara://session-state"}});
  send({{"kind", "listen"}, {"id", 2}, {"listener", 11}, {"event", "rara://session-state"}});
  bridge->emit("rara://session-state", {{"state", "stopped"}});
  // Listening is by event name, so listeners of another event do not let this one through.
  bridge->emit("rara://model-progress", {{"phase", "weights"}});
  send({{"kind", "unlisten"}, {"id", 3}, {"listener", 10}});
  bridge->emit("rara://session-state", {{"state", "failed"}});  // listener 11 still there
  send({{"kind", "unlisten"}, {"id", 4}, {"listener", 11}});
  bridge->emit("rara://session-state", {{"state", "running"}});

  std::vector<std::string> seen;
  for (const Json& m : delivered()) {
    seen.push_back(m.at("kind") == "event"
                       ? "event " + m.at("payload").at("state").get<std::string>()
                       : "reply " + std::to_string(m.at("id").get<int>()));
  }
  // "event stopped" appears once although two listeners were registered: the bridge sends an event
  // once per page, not once per listener. It stops only when the last listener has gone.
  EXPECT_THAT(seen, ElementsAre("reply 1", "reply 2", "event stopped", "reply 3", "event failed",
                                "reply 4"));
}

TEST_F(BridgeFixture, AnswersAndEventsKeepTheirOrderAcrossThreads) {
  send({{"kind", "listen"}, {"id", 1}, {"listener", 1}, {"event", "tick"}});
  // The ids 100 to 102 belong to threads 0 to 2, which lets the check below find the thread from
  // the id of a reply.
  for (int i = 0; i < 3; ++i) send({{"kind", "invoke"}, {"id", 100 + i}, {"cmd", "c"}});
  ASSERT_EQ(requests.size(), 3u);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        bridge->emit("tick", {{"thread", t}, {"seq", i}});
        // Thread t answers right after its event number 100, so its reply has to arrive between
        // its events 100 and 101. The fourth thread only emits.
        if (t < 3 && i == kPerThread / 2) requests[t].responder->resolve(Json(t));
      }
    });
  }
  // The main thread keeps draining while the senders run.
  for (int i = 0; i < 50; ++i) main.drain();
  // After the join nothing more is posted, so the drain in delivered() picks up all that is left.
  for (auto& th : threads) th.join();

  // The sequence number expected next from each thread. It makes a lost, doubled or swapped event
  // fail at the place where it happens.
  std::vector<int> next(kThreads, 0);
  int replies = 0;
  for (const Json& m : delivered()) {
    if (m.at("kind") == "reply") {
      // The reply to the listen call belongs to no thread.
      if (m.at("id") == 1) continue;
      const int t = m.at("id").get<int>() - 100;
      // Event 100 has set next[t] to 101, which is kPerThread / 2 + 1. A smaller number means the
      // reply overtook an event, a larger one that it fell behind.
      EXPECT_EQ(next[t], kPerThread / 2 + 1) << "reply of thread " << t << " out of place";
      ++replies;
      continue;
    }
    const int t = m.at("payload").at("thread");
    EXPECT_EQ(m.at("payload").at("seq"), next[t]) << "thread " << t;
    next[t] = m.at("payload").at("seq").get<int>() + 1;
  }
  EXPECT_EQ(replies, 3);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST_F(BridgeFixture, CloseInterceptionDecidesAndIsClearedByANewPage) {
  EXPECT_FALSE(bridge->on_close_requested());
  send({{"kind", "intercept-close"}, {"id", 1}, {"on", true}});
  // True means that the page decides about closing. Each request tells the page anew, so there are
  // three messages: the reply and two close requests.
  EXPECT_TRUE(bridge->on_close_requested());
  EXPECT_TRUE(bridge->on_close_requested());
  const auto out = delivered();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], (Json{{"kind", "close-requested"}}));

  // A reload (or a dead web process) must not leave the window unclosable.
  bridge->reset_page();
  EXPECT_FALSE(bridge->on_close_requested());

  send({{"kind", "intercept-close"}, {"id", 2}, {"on", true}});
  send({{"kind", "intercept-close"}, {"id", 3}, {"on", false}});
  EXPECT_FALSE(bridge->on_close_requested());
}

TEST_F(BridgeFixture, AnswersForAReplacedDocumentAreDropped) {
  send({{"kind", "listen"}, {"id", 1}, {"listener", 5}, {"event", "e"}});
  send({{"kind", "invoke"}, {"id", 2}, {"cmd", "slow"}});
  bridge->reset_page();  // the page reloads while the command runs
  // The responder outlives the document that asked. Its answer has to be dropped, because the new
  // page counts its ids afresh and could take it for the answer to a call of its own.
  requests[0].responder->resolve(Json("late"));
  bridge->emit("e", Json::object());  // the new document has not listened
  // The reply to the listen call is missing too: it was still in the queue when the page was
  // reset.
  EXPECT_TRUE(delivered().empty());

  // Uses id 2 again, as a new document would, and must get "new" and not "late".
  send({{"kind", "invoke"}, {"id", 2}, {"cmd", "fresh"}});
  requests[1].responder->resolve(Json("new"));
  EXPECT_THAT(delivered(),
              ElementsAre(Json{{"kind", "reply"}, {"id", 2}, {"ok", true}, {"value", "new"}}));
}

TEST_F(BridgeFixture, DestroyRunsOnTheMainLoopAndAnswers) {
  send({{"kind", "destroy"}, {"id", 9}, {"label", "main"}});
  EXPECT_TRUE(destroyed.empty());  // not from inside the web view's own signal
  // Draining the queue is what runs the destroy handler, and its success comes back as a null
  // value.
  const auto out = delivered();
  EXPECT_THAT(destroyed, ElementsAre("main"));
  EXPECT_THAT(out,
              ElementsAre(Json{{"kind", "reply"}, {"id", 9}, {"ok", true}, {"value", nullptr}}));
}

class OtherWindowBridge : public BridgeFixture {
 protected:
  // Only the label differs from the base fixture; the capability passed to the bridge is the same,
  // so the refusals below depend on the label.
  OtherWindowBridge() : BridgeFixture("main2") {}
};

TEST_F(OtherWindowBridge, ShellOperationsAreRefusedButCommandsPass) {
  send({{"kind", "destroy"}, {"id", 1}, {"label", "main"}});
  send({{"kind", "listen"}, {"id", 2}, {"listener", 1}, {"event", "e"}});
  send({{"kind", "intercept-close"}, {"id", 3}, {"on", true}});
  send({{"kind", "invoke"}, {"id", 4}, {"cmd", "rara_list_models"}});
  const auto out = delivered();
  // The three shell operations are refused. The command has no reply yet because the fixture's
  // handler leaves it open.
  ASSERT_EQ(out.size(), 3u);
  for (const Json& m : out) EXPECT_EQ(m.at("ok"), false) << m.dump();
  EXPECT_NE(out[0].at("error").get<std::string>().find("window.destroy"), std::string::npos);
  EXPECT_TRUE(destroyed.empty());
  EXPECT_FALSE(bridge->on_close_requested());
  EXPECT_EQ(requests.size(), 1u);
}

}  // namespace
}  // namespace rara::platform::gtk
