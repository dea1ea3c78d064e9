/*
 * Runs the program's start-up against a fake host and tray and checks what is left behind. A
 * successful setup_app resolves the application directory, registers the shared state with its
 * store, installs the tray and subscribes it to session events, so a later step that fails leaves
 * the earlier ones in place. The folder tests read file modes from disk afterwards, and the store
 * tests damage the database path or its contents first. The last tests use the App directly, for a
 * second registration, the order of event delivery and lookups before any state exists.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/fixture.hpp"
#include "checkin/install_id.hpp"
#include "core/log.hpp"
#include "store/transcript_store.hpp"
#include "support/file_modes.hpp"
#include "store/store_fixtures.hpp"

namespace rara::app::testing {
namespace {

using Level = log::Level;

// Answers for LANG alone and returns null for other names, so the tray's language has to come from
// LANG. With it the tooltip below is German, while tests using no_env see English.
const char* german_env(const char* name) {
  return std::string_view(name) == "LANG" ? "de_DE.UTF-8" : nullptr;
}

TEST_F(AppFixture, SetupRegistersTheStateAndInstallsTheTray) {
  log::CaptureSink logs(Level::Info);
  ASSERT_TRUE(setup_app(app, german_env));

  RaraState* state = app.rara_state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->app_dir, dir.path());
  EXPECT_EQ(state->models_dir, dir.path() / "models");
  EXPECT_FALSE(std::filesystem::exists(state->models_dir)) << "not created at start-up";
  EXPECT_NE(state->shared_store(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "meetings" / "transcripts.db"));
  // No download, probe or session is under way after start-up; setup just prepares the places
  // where they are tracked.
  EXPECT_EQ(state->downloads.size(), 0u);
  EXPECT_FALSE(state->probe.running.load());
  EXPECT_EQ(state->session.active, nullptr);
  // A stalled server cannot hold a download for ever; large files may take
  // as long as bytes keep coming.
  const auto& http = state->http_client->options();
  EXPECT_GT(http.connect_timeout.count(), 0);
  EXPECT_GT(http.low_speed_limit_bytes, 0u);
  EXPECT_FALSE(http.total_timeout.has_value());
  // The program speaks only HTTPS, trusting the system's authorities.
  EXPECT_FALSE(http.test_only_plain_http_to_loopback);
  EXPECT_TRUE(http.test_only_trusted_certificate_pem.empty());

  ASSERT_EQ(tray.created_id, "rara-recording-indicator");
  EXPECT_EQ(*tray.icon, tray::render_icon(tray::TrayDepiction::Idle));
  EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 keine Aufnahme");
  EXPECT_EQ(*tray.menu, tray::build_menu(tray::TrayDepiction::Idle, tray::TrayLanguage::De));
  EXPECT_EQ(shown(), (TrayRuntime::Shown{tray::TrayLanguage::De, tray::TrayDepiction::Idle}));

  std::string store_path = (dir.path() / "meetings/transcripts.db").string();
  EXPECT_TRUE(logs.contains(Level::Info, "store: local transcript store ready at " + store_path));
  // The whole list is compared, so a second info line from the tray during setup would fail this
  // too.
  EXPECT_EQ(logs.messages(Level::Info, "zuna_rara_lib::tray"),
            std::vector<std::string>{"tray recording indicator installed, language De"});

  // The tray follows the session state from now on.
  session_state("A", "running");
  EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 AUFNAHME");
}

// What the program keeps is its owner's alone, whether it makes the folder
// itself or finds one an older version left readable to others.
class PrivateAppFolder : public AppFixture {
 protected:
  // Starts the program's state in the folder and writes what a first run
  // writes: the store with its log and index files, the install id.
  void start() {
    // An ASSERT in a helper returns from the helper alone. The callers wrap start() in
    // ASSERT_NO_FATAL_FAILURE so that a failed start also ends the test.
    ASSERT_TRUE(setup_app(app, no_env));
    ASSERT_NE(app.rara_state()->shared_store(), nullptr);
    ASSERT_TRUE(checkin::load_or_create_install_id(dir.path()));
    // The -wal and -shm files exist while the database is open in write-ahead mode; SQLite
    // normally removes them when the last connection closes. The state registered above still
    // holds the store, so their modes can be checked.
    for (const char* name : {"transcripts.db", "transcripts.db-wal", "transcripts.db-shm"})
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "meetings" / name)) << name;
  }

  // Under this mask a plain creation gives files 0644 and folders 0755. The 0600 and 0700 expected
  // below therefore have to come from the program, not from a strict environment. As a fixture
  // member it is set before the test body runs.
  rara::testing::UserMask mask{022};
};

TEST_F(PrivateAppFolder, AFreshFolderIsPrivateFromTheStart) {
  // The fixture has already made the folder, so it is taken away to let setup create it. This
  // remove deletes a directory only when it is empty and throws otherwise, so it must come before
  // anything is written there.
  std::filesystem::remove(dir.path());
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(rara::testing::open_to_others(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(rara::testing::mode_of(dir.path()), 0700);
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "meetings"), 0700);
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "meetings" / "transcripts.db-wal"), 0600);
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "install-id"), 0600);
}

TEST_F(PrivateAppFolder, AnOlderInstallationIsNarrowedOnStart) {
  // What earlier versions left: a store, its journal, the install id and a
  // model, all readable by everyone.
  {
    ::umask(0);
    // The opened store is a temporary that is gone at the end of this statement, so the database
    // is closed before its modes are changed and before start() opens it again.
    ASSERT_TRUE(
        store::TranscriptStore::open_unencrypted(dir.path() / "meetings" / "transcripts.db"));
    std::ofstream(dir.path() / "meetings" / "transcripts.db-journal");
    std::ofstream(dir.path() / "install-id") << "0f0e0d0c-0b0a-4908-8706-050403020100";
    std::filesystem::create_directories(dir.path() / "models");
    std::ofstream(dir.path() / "models" / "ggml-tiny.bin") << "weights";
    ::umask(022);
  }
  // The modes are set by hand because opening the store may already have chosen narrower ones. The
  // iterator visits what is inside the folder but not the folder itself, which is why that gets
  // its own chmod afterwards.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  ::chmod(dir.path().c_str(), 0755);
  // Proves that the setting really is open to others; without this the empty list expected after
  // start() could hold for the wrong reason.
  ASSERT_FALSE(rara::testing::open_to_others(dir.path()).empty());

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(rara::testing::open_to_others(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "meetings" / "transcripts.db"), 0600);
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "meetings" / "transcripts.db-journal"), 0600);
  // start() writes nothing under models, so this mode shows that folders which are merely found
  // are narrowed as well.
  EXPECT_EQ(rara::testing::mode_of(dir.path() / "models"), 0700);
}

TEST_F(AppFixture, SetupGoesOnWithoutAStoreThatCannotBeOpened) {
  // A regular file takes the name of the folder, so transcripts.db cannot be created beneath it.
  // Setup still succeeds, keeps the reason in store_error() and installs the tray.
  std::ofstream(dir.path() / "meetings") << "a file where the folder should be";
  log::CaptureSink logs(Level::Info);
  ASSERT_TRUE(setup_app(app, no_env));
  RaraState* state = app.rara_state();
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->store_error(), nullptr);
  std::string store_path = (dir.path() / "meetings/transcripts.db").string();
  EXPECT_EQ(logs.messages(Level::Error, "zuna_rara_lib::commands"),
            std::vector<std::string>{"store: the local transcript store at " + store_path +
                                     " could not be opened \u2014 meetings will NOT be saved: " +
                                     *state->store_error()});
  EXPECT_TRUE(tray.created_id.has_value());
  EXPECT_EQ(tray.tooltip, "zuna Meetings \u2014 not recording");
}

// A store whose one-time completeness pass cannot read a meeting: the first
// start says why the store is missing, the next one has it again.
TEST_F(AppFixture, AStoreWhosePassFailedOpensAtTheNextStart) {
  const auto db = dir.path() / "meetings" / "transcripts.db";
  // The first value is a blob literal in the `id` column. SQLite does not turn blobs into text on
  // insertion, so reading the id as text fails during the pass.
  store::testing::write_v1_store(db,
                                 "INSERT INTO meetings VALUES (X'626C6F62', CAST('Blob' AS BLOB), "
                                 "1, 2, NULL, 'desktop', 1, 0);");
  const std::string store_path = (dir.path() / "meetings/transcripts.db").string();
  {
    log::CaptureSink logs(Level::Info);
    // The answer holds either the reason as a string or the shared store, so the alternative it
    // holds tells success from failure.
    auto slot = open_store(dir.path());
    ASSERT_TRUE(std::holds_alternative<std::string>(slot));
    EXPECT_EQ(logs.messages(Level::Error, "zuna_rara_lib::commands"),
              std::vector<std::string>{
                  "store: the local transcript store at " + store_path +
                  " could not be opened \u2014 meetings will NOT be saved: database error: column "
                  "`id` (index 0) holds BLOB where TEXT was expected"});
  }
  // A fresh sink, so the error logged by the first attempt cannot count against the second.
  log::CaptureSink logs(Level::Info);
  // The test does not touch the database between the two calls. The row is never repaired here,
  // yet the second opening must succeed.
  auto slot = open_store(dir.path());
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<store::SharedStore>>(slot));
  EXPECT_TRUE(logs.contains(Level::Info, "store: local transcript store ready at " + store_path));
  EXPECT_TRUE(logs.messages(Level::Error, "zuna_rara_lib::commands").empty());
}

TEST_F(AppFixture, SetupFailsWithoutAnApplicationDirectory) {
  // Makes the directory lookup fail. Both the state and the tray depend on it or come after it, so
  // neither may exist afterwards.
  app_dir_resolves = false;
  auto result = setup_app(app, no_env);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no home directory");
  EXPECT_EQ(app.rara_state(), nullptr);
  EXPECT_FALSE(tray.created_id.has_value());
}

TEST_F(AppFixture, SetupFailsWhenTheTrayIconCannotBeCreated) {
  tray.fail_create = true;
  auto result = setup_app(app, no_env);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no status notifier host");
  // The state is registered before the tray is created and is not taken back when the tray fails.
  EXPECT_NE(app.rara_state(), nullptr);
  // No listener was subscribed.
  app.emit("rara://session-state", Json{{"sessionId", "A"}, {"state", "running"}});
  EXPECT_EQ(depicted(), std::nullopt);
}

TEST_F(AppFixture, ASecondStateRegistrationKeepsTheFirst) {
  ASSERT_TRUE(setup_app(app, no_env));
  RaraState* first = app.rara_state();
  // manage() answers false for a second state of the same type. The pointer taken before must
  // still be the registered one, since callers may hold on to it.
  EXPECT_FALSE(app.manage(std::make_unique<RaraState>(dir.path() / "other", std::string("x"),
                                                      std::make_shared<platform::HttpClient>())));
  EXPECT_EQ(app.rara_state(), first);
}

TEST_F(AppFixture, EventsReachThePagesFirstThenTheListeners) {
  std::vector<std::string> seen;
  app.listen("rara://x", [&](std::string_view payload) {
    // Records how many events the host had when the listener ran. The leading 1 in the expected
    // text means the pages had been reached first; the payload keeps its key order, b before a,
    // and its unescaped letter.
    seen.push_back(std::to_string(host.events().size()) + " " + std::string(payload));
  });
  ASSERT_TRUE(app.try_emit("rara://x", Json{{"b", 1}, {"a", "\u00e9"}}));
  EXPECT_EQ(seen, std::vector<std::string>{"1 {\"b\":1,\"a\":\"\u00e9\"}"});

  // The space makes the event name invalid, so the emit is refused before the failing host comes
  // into play.
  EXPECT_FALSE(app.try_emit("rara://bad name", Json(nullptr)));
  host.fail_emit = true;
  auto failed = app.try_emit("rara://x", Json(nullptr));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "web view gone");
  EXPECT_EQ(seen.size(), 1u) << "listeners are not called when the pages were not reached";
}

TEST(ManagedState, LookupsBeforeRegistration) {
  FakeHost host;
  FakeTray tray;
  // Built by hand without setup or the fixture, so nothing has been registered when the lookups
  // run.
  App app(host, tray, [] { return Result<std::filesystem::path>(std::filesystem::path("/")); });
  EXPECT_EQ(app.rara_state(), nullptr);
  // rara_state() answers null here, while the other two lookups throw. The inner catch checks the
  // message and throws again, so that the outer check still sees the exception type.
  EXPECT_THROW(
      {
        try {
          app.tray_runtime();
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(),
                       "state() called before manage() for zuna_rara_lib::tray::TrayRuntime");
          throw;
        }
      },
      std::logic_error);
  EXPECT_THROW(app.rara_state_or_panic(), std::logic_error);
}

}  // namespace
}  // namespace rara::app::testing
