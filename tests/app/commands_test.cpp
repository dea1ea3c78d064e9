/*
 * Drives dispatch_command over the fakes and checks which requests it accepts and what they
 * answer. Requests go through send, which returns at once and suits refusals and commands answered
 * inline, or through call, which also waits for an answer given later by a task. Replies land in a
 * RecordingResponder, which also counts them, so a double answer shows. The fixture starts without
 * a managed RaraState: a test that needs one first calls install, for a store that failed to open,
 * or register_state_with_store, for a real one.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/fixture.hpp"
#include "app/session_wiring.hpp"
#include "app/setup.hpp"
#include "support/fake_audio_backend.hpp"

namespace rara::app::testing {
namespace {

// The one sender these tests expect to be accepted; changing its label or either flag gets a
// request refused.
CommandSender main_page() { return {"main", true, true}; }

class CommandsTest : public AppFixture {
 protected:
  // The responder is shared with the request, so an answer may still arrive after send has
  // returned.
  struct Sent {
    bool accepted;
    std::shared_ptr<RecordingResponder> responder;
  };

  Sent send(std::string command, Json args = Json::object(), CommandSender sender = main_page()) {
    auto responder = std::make_shared<RecordingResponder>();
    bool accepted = dispatch_command(app, {std::move(command), std::move(args), sender, responder});
    return {accepted, responder};
  }

  // Sends and waits for the answer.
  std::shared_ptr<RecordingResponder> call(std::string command, Json args = Json::object()) {
    Sent sent = send(std::move(command), std::move(args));
    EXPECT_TRUE(sent.accepted);
    // ASSERT macros need a function returning void, so a refusal or timeout is recorded here and
    // the responder is returned all the same.
    EXPECT_TRUE(sent.responder->wait());
    return sent.responder;
  }

  // RaraState over a real store file in the temporary folder.
  void register_state_with_store() {
    app.manage(std::make_unique<RaraState>(dir.path(), open_store(dir.path()),
                                           std::make_shared<platform::HttpClient>()));
  }
};

TEST_F(CommandsTest, OnlyWholeNamesOfTheProgramAreAccepted) {
  // Near misses on a real name (other case, trailing space, cut short), then an empty and an
  // unknown one: matching neither trims nor folds case.
  for (const char* name :
       {"Rara_install_id", "rara_install_id ", "rara_install", "", "rara_quit"}) {
    Sent sent = send(name);
    EXPECT_FALSE(sent.accepted) << name;
    // Checked straight after send without waiting, so the refusal must come inline and just once.
    ASSERT_EQ(sent.responder->answers(), 1) << name;
    EXPECT_FALSE(sent.responder->resolved());
    EXPECT_EQ(sent.responder->value(), Json(command_not_found(name)));
  }
  EXPECT_EQ(command_not_found("x"), "Command x not found");
  // The near misses of rara_install_id must not have run its body, which would have left this
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "install-id"));
}

TEST_F(CommandsTest, NamesOutsideTheTableAnswerNotFound) {
  // With the state managed, a refusal here can only come from the name.
  install();
  for (const char* name : {"rara_start_probes", "RARA_PROBE_STATE", "rara_probe_state "}) {
    Sent sent = send(name, Json{{"modelId", "tiny"}});
    EXPECT_FALSE(sent.accepted);
    EXPECT_EQ(sent.responder->value(), Json(rara::format("Command {} not found", name)));
  }
}

TEST_F(CommandsTest, EveryCommandIsRouted) {
  // A name added to kCommandNames without a handler behind it fails here.
  for (std::string_view name : kCommandNames) EXPECT_NE(find_command(name), nullptr) << name;
}

TEST_F(CommandsTest, RequestsFromAnythingButOurMainPageAreRefused) {
  // Each sender differs from main_page() in one respect: label case, label suffix, first flag,
  // second flag. One that passed would show that its check is gone.
  const std::vector<CommandSender> senders = {
      {"Main", true, true}, {"main2", true, true}, {"main", false, true}, {"main", true, false}};
  for (const auto& sender : senders) {
    Sent sent = send("rara_install_id", Json::object(), sender);
    EXPECT_FALSE(sent.accepted);
    ASSERT_EQ(sent.responder->answers(), 1);
    EXPECT_FALSE(sent.responder->resolved());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "install-id")) << "the body never ran";
}

TEST_F(CommandsTest, InstallIdIsAnsweredInlineAndStable) {
  // The unknown key must not make the command fail.
  Sent first = send("rara_install_id", Json{{"ignored", true}});
  ASSERT_TRUE(first.accepted);
  ASSERT_EQ(first.responder->answers(), 1) << "answered before dispatch returned";
  ASSERT_TRUE(first.responder->resolved());
  std::string id = first.responder->value().get<std::string>();
  EXPECT_EQ(id.size(), 36u);
  Sent second = send("rara_install_id");
  EXPECT_EQ(second.responder->value(), Json(id));
}

TEST_F(CommandsTest, InstallIdFailures) {
  // A folder standing where the id file belongs makes reading it fail.
  std::filesystem::create_directories(dir.path() / "install-id");
  Sent blocked = send("rara_install_id");
  EXPECT_EQ(blocked.responder->value(), Json("could not read the install id"));
  EXPECT_FALSE(blocked.responder->resolved());

  // The fixture's resolver looks at this flag on every call, so the same application now fails one
  // step earlier, before the blocked path matters.
  app_dir_resolves = false;
  Sent no_dir = send("rara_install_id");
  EXPECT_EQ(no_dir.responder->value(), Json("no app config dir"));
}

TEST_F(CommandsTest, ABodyThatThrowsStillAnswersOnce) {
  // The fixture's resolver can return an error but not throw, so this test builds a second
  // application over the same host and tray.
  App throwing(host, tray, []() -> Result<std::filesystem::path> {
    throw std::runtime_error("resolver exploded");
  });
  auto responder = std::make_shared<RecordingResponder>();
  // The exception must not leave dispatch_command: the request counts as accepted, and the
  // exception's text becomes its single answer.
  EXPECT_TRUE(
      dispatch_command(throwing, {"rara_install_id", Json::object(), main_page(), responder}));
  ASSERT_EQ(responder->answers(), 1);
  EXPECT_EQ(responder->value(), Json("command rara_install_id failed: resolver exploded"));
}

TEST_F(CommandsTest, SetTrayLanguageIsAnsweredInline) {
  install();
  Sent ok = send("rara_set_tray_language", Json{{"lang", "de"}});
  ASSERT_EQ(ok.responder->answers(), 1);
  EXPECT_TRUE(ok.responder->resolved());
  EXPECT_TRUE(ok.responder->value().is_null());
  Sent bad = send("rara_set_tray_language", Json{{"lang", "fr"}});
  EXPECT_EQ(bad.responder->value(), Json("unsupported tray language `fr`"));
}

TEST_F(CommandsTest, TaskCommandsNeedTheManagedState) {
  // Nothing was installed, so the command is accepted by name and its failure arrives as the
  // answer.
  auto answer = call("rara_list_meetings");
  EXPECT_EQ(answer->value(),
            Json("state not managed for field `state` on command `rara_list_meetings`. You must "
                 "call `.manage()` before using this command"));
}

TEST_F(CommandsTest, StoreCommandsRunAgainstTheStoreSlot) {
  register_state_with_store();
  auto listed = call("rara_list_meetings", Json{{"unused", 1}});
  ASSERT_TRUE(listed->resolved()) << listed->value();
  EXPECT_EQ(listed->value(), Json::array());

  // Also accepted, then rejected for the absent key, which the message names as the page spells
  // it.
  auto missing = call("rara_load_transcript");
  EXPECT_FALSE(missing->resolved());
  EXPECT_EQ(missing->value(),
            Json("invalid args `meetingId` for command `rara_load_transcript`: command "
                 "rara_load_transcript missing required key meetingId"));
}

TEST_F(CommandsTest, StoreThatCouldNotBeOpenedAnswersItsTextEveryTime) {
  install();  // store slot holds "store closed for the test"
  // Asking twice shows that the first answer does not use up the stored error text.
  for (int i = 0; i < 2; ++i) {
    auto answer = call("rara_list_meetings");
    EXPECT_FALSE(answer->resolved());
    EXPECT_NE(answer->value().get<std::string>().find("store closed for the test"),
              std::string::npos);
  }
}

TEST_F(CommandsTest, DeviceListIgnoresItsArguments) {
  app.set_audio_backend(rara::testing::FakeAudioBackend::with_mic_and_speaker());
  // The argument belongs to other commands and is not even a string, yet the list must resolve. No
  // state is managed either, so this command does without it.
  auto answer = call("rara_list_devices", Json{{"sessionId", 5}});
  ASSERT_TRUE(answer->resolved()) << answer->value();
  // Comparing the dumped text pins the order of the devices and of the keys within each.
  EXPECT_EQ(
      json::dump(answer->value()),
      R"([{"name":"Fake Speaker","kind":"output"},{"name":"Fake Microphone","kind":"input"}])");
}

TEST_F(CommandsTest, SessionCommandsCheckTheirArgumentsFirst) {
  install();
  app.set_audio_backend(rara::testing::FakeAudioBackend::with_mic_and_speaker());
  wire_sessions(app);
  // No session was started, yet the answer is about the missing key: arguments are checked before
  // a session is looked for.
  auto stop = call("rara_stop_session", Json{{"meetingId", "x"}});
  EXPECT_EQ(stop->value(), Json("invalid args `sessionId` for command `rara_stop_session`: command "
                                "rara_stop_session missing required key sessionId"));
  // Here the key is present with the wrong type, which gives a different message from an absent
  // one.
  auto object = call("rara_object_session", Json{{"sessionId", 7}});
  EXPECT_EQ(object->value(),
            Json("invalid args `sessionId` for command `rara_object_session`: invalid type: "
                 "integer `7`, expected a string"));
  auto models = call("rara_list_models");
  EXPECT_TRUE(models->resolved()) << models->value();
  // This count has to change together with the list of models.
  EXPECT_EQ(models->value().size(), 12u);
}

}  // namespace
}  // namespace rara::app::testing
