#include "app/run.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "app/fakes.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/fake_audio_backend.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/slow_storage.hpp"
#include "support/subprocess.hpp"

namespace rara::app::testing {
namespace {

class FakeShellFactory : public ShellFactory {
 public:
  bool context_throws = false;
  bool application_fails = false;
  bool tray_fails = false;
  FakeHost* host = nullptr;
  FakeTray* tray = nullptr;
  // Handed to the host: what happens while its loop runs.
  std::function<void(const ShellHooks&)> while_running;

  void build_context() override {
    if (context_throws) throw std::runtime_error("asset table damaged");
  }
  Result<PlatformShell> build_application() override {
    if (application_fails) return fail("cannot open the display");
    auto h = std::make_unique<FakeHost>();
    auto t = std::make_unique<FakeTray>();
    t->fail_create = tray_fails;
    h->while_running = while_running;
    host = h.get();
    tray = t.get();
    return PlatformShell{std::move(h), std::move(t)};
  }
};

struct RunOutcome {
  int status;
  std::string errors;
};

RunOutcome run_fake(FakeShellFactory& factory, bool dir_resolves = true) {
  TempDir dir;
  RunOptions options{no_env, [&]() -> Result<std::filesystem::path> {
                       if (!dir_resolves) return fail("no home directory");
                       return dir.path();
                     }};
  ::testing::internal::CaptureStderr();
  int status = run_with(factory, std::move(options));
  return {status, ::testing::internal::GetCapturedStderr()};
}

TEST(StartUp, FatalStartUpPathsEndWithStatus101) {
  struct Case {
    std::string what;
    std::function<void(FakeShellFactory&)> arrange;
    bool dir_resolves;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"context panics", [](auto& f) { f.context_throws = true; }, true,
       "the generated application context panicked during its creation: asset table damaged"},
      {"application cannot be built", [](auto& f) { f.application_fails = true; }, true,
       "error while running zuna Meetings: cannot open the display"},
      {"no application directory", [](auto&) {}, false, "no home directory"},
      {"no tray icon", [](auto& f) { f.tray_fails = true; }, true, "no status notifier host"},
  };
  for (const Case& c : cases) {
    FakeShellFactory factory;
    c.arrange(factory);
    RunOutcome run = run_fake(factory, c.dir_resolves);
    EXPECT_EQ(run.status, 101) << c.what;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.what << ": " << run.errors;
  }
}

TEST(StartUp, ASuccessfulStartInstallsEverythingAndEndsNormally) {
  FakeShellFactory factory;
  RunOutcome run = run_fake(factory);
  EXPECT_EQ(run.status, 0) << run.errors;
  ASSERT_NE(factory.tray, nullptr);
  EXPECT_EQ(factory.tray->created_id, "rara-recording-indicator");
  // The hooks reach the running application.
  auto responder = std::make_shared<RecordingResponder>();
  EXPECT_TRUE(factory.host->hooks().dispatch_command(
      {"rara_set_tray_language", Json{{"lang", "de"}}, {"main", true, true}, responder}));
  EXPECT_TRUE(responder->value().is_null());
}

// The loop ends while a stop's closing write is under way on slow storage
// (after a quit that ran out of time, say): the program's end waits for
// that write, so the meeting keeps its end.
TEST(SlowStorageExit, TheProgramEndsOnlyAfterTheWriteThatClosesAMeeting) {
  rara::testing::SlowStorage slow;
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "models");
  auto written = rara::testing::write_ggml_whisper_model(dir.path() / "models" / "ggml-tiny.bin",
                                                         rara::testing::WhisperDims::tiny(), 7);
  ASSERT_TRUE(written) << written.error();

  FakeShellFactory factory;
  std::string id;
  factory.while_running = [&](const ShellHooks& hooks) {
    auto call = [&](std::string command, Json args) {
      auto responder = std::make_shared<RecordingResponder>();
      EXPECT_TRUE(hooks.dispatch_command(
          {std::move(command), std::move(args), {"main", true, true}, responder}));
      return responder;
    };
    const auto now = core::system_clock().wall_ms();
    auto started = call("rara_start_session", Json{{"args",
                                                    {{"microphone", nullptr},
                                                     {"systemAudio", false},
                                                     {"modelId", "tiny"},
                                                     {"language", "en"},
                                                     {"consent",
                                                      {{"announceVersion", "local-v1"},
                                                       {"announceShownAtMs", now - 1000},
                                                       {"acknowledgedAtMs", now}}}}}});
    ASSERT_TRUE(rara::testing::eventually([&] {
      factory.host->main.drain();
      return started->answers() > 0;
    }));
    ASSERT_TRUE(started->resolved()) << started->value();
    id = started->value().at("sessionId").get<std::string>();

    // The devices are silent, so the meeting's close is the one write the
    // stop makes; once it has begun, the close holds the store.
    slow.set_write_delay(std::chrono::milliseconds(400));
    const std::uint64_t before = slow.writes_begun();
    call("rara_stop_session", Json{{"sessionId", id}});
    ASSERT_TRUE(rara::testing::eventually([&] {
      factory.host->main.drain();
      return slow.writes_begun() > before;
    }));
  };
  RunOptions options{no_env, [&]() -> Result<std::filesystem::path> { return dir.path(); },
                     [] { return rara::testing::FakeAudioBackend::with_mic_and_speaker(); }};
  EXPECT_EQ(run_with(factory, std::move(options)), 0);
  ASSERT_FALSE(id.empty());
  // Read past the store's lock, which the exit keeps.
  const auto closed = rara::testing::committed_meeting(dir.path() / "meetings/transcripts.db", id);
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->ended_at.has_value());
  EXPECT_TRUE(closed->complete);
}

std::string program() { return std::string(ZUNA_BINARY_DIR) + "/src/zuna-meetings"; }

// The program itself, where no window can be opened.
TEST(StartUp, TheProgramEndsWith101WhenItCannotOpenItsWindow) {
  std::string binary = program();
  auto result = rara::testing::run_process(
      {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "GDK_BACKEND=x11", binary}, {},
      std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 101) << result.errors;
  EXPECT_NE(result.errors.find("error while running zuna Meetings: "), std::string::npos)
      << result.errors;
}

// The spin libgomp starts the program's compute threads with, as libgomp
// itself reports it (OMP_DISPLAY_ENV) before the program ends for want of a
// display: the program's own choice, or what the user set.
TEST(StartUp, LibgompSpinsAsTheProgramChoosesUnlessTheUserSetItsWait) {
  const struct {
    std::vector<std::string> user_env;
    std::string spin;
  } cases[] = {
      {{}, "20000"},
      {{"GOMP_SPINCOUNT=12345"}, "12345"},
      // libgomp's own counts for these policies: the program adds nothing.
      {{"OMP_WAIT_POLICY=ACTIVE"}, "30000000000"},
      {{"OMP_WAIT_POLICY=PASSIVE"}, "0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"env"};
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT"})
      argv.insert(argv.end(), {"-u", name});
    argv.push_back("OMP_DISPLAY_ENV=VERBOSE");
    argv.insert(argv.end(), c.user_env.begin(), c.user_env.end());
    argv.push_back(program());
    auto result = rara::testing::run_process(argv, {}, std::chrono::seconds(60));
    const std::string report = result.output + result.errors;
    EXPECT_NE(report.find("GOMP_SPINCOUNT = '" + c.spin + "'"), std::string::npos)
        << ::testing::PrintToString(c.user_env) << "\n"
        << report;
    EXPECT_EQ(result.exit_code, 101) << report;
  }
}

// The program itself, with its window open on a private display but no
// application directory: HOME is not absolute, XDG_DATA_HOME is unset and
// the user has no account entry to fall back on.
TEST(StartUp, TheProgramEndsWith101WithoutAnApplicationDirectory) {
  constexpr uid_t kUnknownUser = 54321;
  if (::geteuid() != 0) GTEST_SKIP() << "running as a user without an account entry needs root";
  if (::getpwuid(kUnknownUser) != nullptr) GTEST_SKIP() << "uid 54321 has an account entry here";
  auto display = rara::testing::XvfbDisplay::start();
  ASSERT_TRUE(display) << display.error();
  std::string uid = std::to_string(kUnknownUser);
  auto result = rara::testing::run_process(
      {"env", "-i", "PATH=/usr/bin:/bin", "DISPLAY=" + (*display)->display(), "HOME=relative",
       "setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", program()},
      {}, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 101) << result.errors;
  EXPECT_NE(result.errors.find("could not resolve the application data directory"),
            std::string::npos)
      << result.errors;
}

}  // namespace
}  // namespace rara::app::testing
