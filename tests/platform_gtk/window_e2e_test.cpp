// The real program in a private desktop (Xvfb and its own D-Bus session),
// driven through its window by WebKitWebDriver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/app_dir.hpp"
#include "store/transcript_store.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/webdriver.hpp"
#include "support/x11_window.hpp"

namespace rara::testing {
namespace {

using ::testing::HasSubstr;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desktop_started = DesktopSession::start();
    ASSERT_TRUE(desktop_started) << desktop_started.error();
    desktop = std::move(*desktop_started);
    app_log = desktop->dir() / "app.log";
    status_file = desktop->dir() / "exit-status";

    // The driver starts the program itself; a small wrapper keeps the
    // program's log and its exit status for the test.
    wrapper = desktop->dir() / "zuna-meetings-under-test";
    std::ofstream(wrapper) << "#!/bin/sh\n\"" << ZUNA_APP_BINARY << "\" \"$@\" 2>>\"" << app_log
                           << "\"\necho $? > \"" << status_file << ".tmp\"\nmv \"" << status_file
                           << ".tmp\" \"" << status_file << "\"\n";
    ::chmod(wrapper.c_str(), 0700);

    auto env = desktop->env();
    for (const auto& [name, value] : extra_env) env[name] = value;
    env["ZUNA_LOG"] = "info,zuna_rara_lib::webview=debug";
    env["ZUNA_LOG_STYLE"] = "never";
    auto driver_started = WebDriver::start(env, desktop->dir() / "webdriver.log");
    ASSERT_TRUE(driver_started) << driver_started.error();
    driver = std::move(*driver_started);
  }

  // Waits for the program's exit status file; none if it never comes.
  std::optional<int> exit_status() {
    std::string text;
    if (!eventually([&] { return !(text = read_text_file(status_file)).empty(); },
                    std::chrono::seconds(90))) {
      return std::nullopt;
    }
    return std::stoi(text);
  }

  // Waits until the program's log holds `needle` at least `n` times.
  bool log_reaches(const std::string& needle, std::size_t n) {
    return eventually([&] { return count_of(read_text_file(app_log), needle) >= n; },
                      std::chrono::seconds(90));
  }

  // Starts the program through the driver.
  void start_program() {
    auto session = driver->new_session(wrapper, {"--automation"});
    ASSERT_TRUE(session) << session.error() << "\n" << read_text_file(app_log);
    EXPECT_EQ(session->at("capabilities").value("browserName", ""), "zuna Meetings");
  }

  // Asks the window to close as a window manager's close button does.
  void request_close() {
    auto asked = request_window_close(desktop->env().at("DISPLAY"), "zuna Meetings");
    ASSERT_TRUE(asked) << asked.error();
  }

  // Polls a page expression until it is true.
  bool page_reaches(const std::string& expression) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      auto value = driver->execute("return " + expression);
      if (value && *value == true) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Json run(std::string_view script, bool async = false, const Json& args = Json::array()) {
    auto value = driver->execute(script, async, args);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : Json();
  }

  // The program's environment beyond the private desktop's.
  std::map<std::string, std::string> extra_env;
  std::unique_ptr<DesktopSession> desktop;
  std::unique_ptr<WebDriver> driver;
  std::string wrapper, app_log, status_file;
};

constexpr std::string_view kIntercept = R"(const done = arguments[arguments.length - 1];
    window.__closeRequests = 0;
    window.__ZUNA_SHELL__.onCloseRequested(request => { request.preventDefault(); window.__closeRequests++; })
      .then(id => done(id), e => done(String(e)));)";

TEST_F(WindowEndToEnd, WindowPageBridgeReloadAndCloseDriveTheRealProgram) {
  ASSERT_NO_FATAL_FAILURE(start_program());

  // The window "main" with the embedded page.
  EXPECT_EQ(driver->get("/title").value_or(Json()), "zuna Meetings");
  EXPECT_EQ(driver->get("/url").value_or(Json()), "zuna://localhost/index.html");
  const Json rect = driver->get("/window/rect").value_or(Json::object());
  EXPECT_EQ(rect.value("width", 0), 1024);
  EXPECT_EQ(rect.value("height", 0), 700);
  EXPECT_EQ(run("return [innerWidth, innerHeight]"), Json::array({1024, 700}));
  // The interface rendered into the page document's root.
  EXPECT_TRUE(page_reaches("document.getElementById('root').childElementCount > 0"));

  // A command through the page bridge and its answer; an unknown one fails
  // with the dispatcher's sentence.
  const Json id = run(R"(const done = arguments[arguments.length - 1];
      window.__ZUNA_SHELL__.invoke("rara_install_id", {}).then(v => done({ok: v}), e => done({err: String(e)}));)",
                      true);
  ASSERT_TRUE(id.contains("ok")) << id.dump();
  EXPECT_TRUE(std::regex_match(
      id.at("ok").get<std::string>(),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id.dump();
  const Json unknown = run(R"(const done = arguments[arguments.length - 1];
      window.__ZUNA_SHELL__.invoke("rara_no_such_command", {}).then(v => done({ok: v}), e => done({err: String(e)}));)",
                           true);
  EXPECT_EQ(unknown, (Json{{"err", "Command rara_no_such_command not found"}}));

  // Listening to an event and ending the listener are granted to the page.
  EXPECT_EQ(
      run(R"(const done = arguments[arguments.length - 1]; const shell = window.__ZUNA_SHELL__;
      shell.listen("rara://session-state", () => {})
        .then(id => shell.unlisten(id).then(() => done(typeof id)), e => done(String(e)));)",
          true),
      "number");

  // The bridge object cannot be replaced, and the policy keeps inline
  // scripts out.
  EXPECT_EQ(run(R"(const before = window.__ZUNA_SHELL__;
      try { window.__ZUNA_SHELL__ = {}; } catch (e) {}
      try { delete window.__ZUNA_SHELL__; } catch (e) {}
      return window.__ZUNA_SHELL__ === before && Object.isFrozen(before);)"),
            true);
  EXPECT_EQ(run(R"(const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true"; document.head.appendChild(s);
      return window.__inlineRan === true;)"),
            false);

  // The page cannot navigate away or open windows.
  run(R"(location.href = "file:///etc/hostname"; window.open("zuna://localhost/index.html"); return null;)");
  EXPECT_EQ(driver->get("/url").value_or(Json()), "zuna://localhost/index.html");
  EXPECT_EQ(driver->get("/window/handles").value_or(Json()).size(), 1u);

  // A page that intercepts close requests and then reloads must not leave
  // the window impossible to close: the reload reaches the page-load hook
  // and clears the interception.
  ASSERT_TRUE(run(kIntercept, true).is_number());
  ASSERT_TRUE(log_reaches("webview: page load finished in main", 1)) << read_text_file(app_log);
  const std::size_t loads =
      count_of(read_text_file(app_log), "webview: page load finished in main");
  ASSERT_TRUE(driver->post("/refresh"));
  EXPECT_TRUE(log_reaches("webview: page load finished in main", loads + 1))
      << read_text_file(app_log);
  EXPECT_EQ(run("return typeof window.__ZUNA_SHELL__.invoke"), "function");

  // Closing the last window ends the program normally.
  ASSERT_NO_FATAL_FAILURE(request_close());
  const auto status = exit_status();
  ASSERT_TRUE(status) << "the program did not end\n" << read_text_file(app_log);
  EXPECT_EQ(*status, 0) << read_text_file(app_log);
  EXPECT_THAT(read_text_file(app_log), HasSubstr("webview: window main destroyed"));
}

TEST_F(WindowEndToEnd, PageInterceptsCloseRequestsAndDestroysItsOwnWindow) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  const Json id = run(kIntercept, true);
  ASSERT_TRUE(id.is_number()) << id.dump();

  // Every close request reaches the page and the window stays.
  ASSERT_NO_FATAL_FAILURE(request_close());
  ASSERT_TRUE(page_reaches("window.__closeRequests === 1"));
  ASSERT_NO_FATAL_FAILURE(request_close());
  ASSERT_TRUE(page_reaches("window.__closeRequests === 2"));
  EXPECT_EQ(driver->get("/title").value_or(Json()), "zuna Meetings");
  EXPECT_FALSE(read_text_file(status_file).size());

  // The page destroys its own window whatever handlers are installed.
  // (The driver may report the script as failed: its window went away.)
  (void)driver->execute(
      "window.__ZUNA_SHELL__.destroyWindow(window.__ZUNA_SHELL__.label); return null;");
  const auto status = exit_status();
  ASSERT_TRUE(status) << "the program did not end\n" << read_text_file(app_log);
  EXPECT_EQ(*status, 0) << read_text_file(app_log);
}

// Saves a finished meeting into the store of the program under test, as an
// earlier run would have left it.
void save_meeting(const std::string& data_dir, const std::string& id) {
  const auto dir = std::filesystem::path(data_dir) / platform::kAppIdentifier / "meetings";
  std::filesystem::create_directories(dir);
  auto store = store::TranscriptStore::open_unencrypted(dir / "transcripts.db");
  ASSERT_TRUE(store);
  store::MeetingRecord meeting;
  meeting.id = id;
  meeting.title = "Weekly planning";
  meeting.started_at = 1'700'000'000'000;
  meeting.ended_at = meeting.started_at + 60'000;
  meeting.complete = true;
  ASSERT_TRUE(store->upsert_meeting(meeting));
}

// What WebKit keeps on disk of a page's website data and caches when it is
// allowed to: an HSTS store, salts, media keys, the HTTP and Cache API
// caches.
std::vector<std::string> web_storage_files(const std::string& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename();
    const std::string parent = it->path().parent_path().filename();
    if (name == "hsts-storage.sqlite" || name == "mediakeys" || name == "WebKitCache" ||
        name == "CacheStorage" || (name == "salt" && parent == "storage")) {
      found.push_back(it->path());
    }
  }
  return found;
}

constexpr std::string_view kListMeetingIds = R"(const done = arguments[arguments.length - 1];
    window.__ZUNA_SHELL__.invoke("rara_list_meetings", {})
      .then(v => done(v.map(m => m.id)), e => done({err: String(e)}));)";

TEST_F(WindowEndToEnd, OnlyTheTopFrameReachesTheCoreAndEveryCallIsAnswered) {
  const std::string meeting = "0d3c2a8e-6f1b-4c2e-9a51-7b0e4d9f2c10";
  ASSERT_NO_FATAL_FAILURE(save_meeting(desktop->data_dir(), meeting));
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_TRUE(page_reaches("document.getElementById('root').childElementCount > 0"));
  ASSERT_EQ(run(kListMeetingIds, true), Json::array({meeting}));

  // Page script puts our own page into a frame: the frame's document is
  // refused, so nothing of ours runs in it.
  run(R"(const frame = document.createElement("iframe");
      frame.id = "inner";
      frame.src = "zuna://localhost/index.html?frame";
      document.body.appendChild(frame);
      return null;)");
  ASSERT_TRUE(
      log_reaches("webview: frame inside the page refused (zuna://localhost/index.html?frame)", 1))
      << read_text_file(app_log);
  EXPECT_EQ(run(R"(const inner = document.getElementById("inner");
      return [inner.contentWindow.__ZUNA_SHELL__ === undefined,
              inner.contentDocument.getElementById("root") === null];)"),
            Json::array({true, true}));

  // A purge posted from inside the frame, claiming to come from the top
  // frame, and the same posted by the page straight to the channel: both
  // are refused and the meeting stays.
  run(R"(const forged = JSON.stringify({kind: "invoke", id: 1, cmd: "rara_purge_meeting",
                                        args: {meetingId: arguments[0]}, top: true});
      document.getElementById("inner").contentWindow.webkit.messageHandlers.zuna.postMessage(forged);
      window.webkit.messageHandlers.zuna.postMessage(forged);
      return null;)",
      false, Json::array({meeting}));
  EXPECT_TRUE(log_reaches("webview: page message refused: not sent by the top frame's bridge", 2))
      << read_text_file(app_log);
  EXPECT_EQ(run(kListMeetingIds, true), Json::array({meeting}));

  // A lone UTF-16 surrogate in an argument: the call is answered, and the
  // page goes on working.
  EXPECT_EQ(run(R"(const done = arguments[arguments.length - 1];
      window.__ZUNA_SHELL__.invoke("rara_load_transcript", {meetingId: "\ud800"})
        .then(v => done({ok: v}), e => done({err: String(e)}));)",
                true),
            (Json{{"err",
                   "invalid args `meetingId` for command `rara_load_transcript`: invalid value: "
                   "string \"\uFFFD\", expected text without lone UTF-16 surrogates"}}));
  EXPECT_EQ(run(kListMeetingIds, true), Json::array({meeting}));

  // The web view kept none of its website data or caches on disk.
  ASSERT_NO_FATAL_FAILURE(request_close());
  const auto status = exit_status();
  ASSERT_TRUE(status) << "the program did not end\n" << read_text_file(app_log);
  EXPECT_EQ(*status, 0) << read_text_file(app_log);
  EXPECT_THAT(web_storage_files(desktop->dir().path()), ::testing::IsEmpty());
}

class SwissGermanDesktop : public WindowEndToEnd {
 protected:
  SwissGermanDesktop() {
    extra_env = {{"LANG", "de_CH.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  }
};

TEST_F(SwissGermanDesktop, WindowSpeaksTheTraysLanguageAndAnnouncesItsMinimumSize) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_EQ(run("return navigator.language"), "de-CH");
  EXPECT_TRUE(log_reaches("tray recording indicator installed, language De", 1))
      << read_text_file(app_log);

  // A window manager keeps the window at least this large.
  const auto min_size = announced_min_size(desktop->env().at("DISPLAY"), "zuna Meetings");
  ASSERT_TRUE(min_size) << min_size.error();
  EXPECT_EQ(*min_size, (WindowSize{640, 480}));

  ASSERT_NO_FATAL_FAILURE(request_close());
  EXPECT_TRUE(exit_status()) << read_text_file(app_log);
}

}  // namespace
}  // namespace rara::testing
