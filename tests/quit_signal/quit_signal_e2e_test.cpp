// A logout, a shutdown or Ctrl+C in the middle of a meeting, with the real
// program: the signal comes while the forwarder still holds rows the page
// already shows. The program ends normally and removes its tray folder, and
// started again it lists the meeting with every one of those rows, closed
// and marked incomplete. A logout right after Stop lets that stop finish:
// the meeting is kept whole and complete. A logout right after an objection,
// on slow storage, lets the objection finish: nothing of the meeting is left.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quit_signal/slow_writes.hpp"
#include "support/driven_program.hpp"
#include "support/eventually.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/slow_storage.hpp"

namespace rara::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// How many rows the log says the store took so far.
std::size_t checkpointed_rows(const std::string& log) {
  static const std::regex line(R"(checkpointed (\d+) transcript segment)");
  std::size_t rows = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    rows += std::stoul((*it)[1].str());
  return rows;
}

class QuitSignalProgram : public DrivenProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    const auto models = fs::path(desktop->data_dir()) / "com.zuna.rara" / "models";
    fs::create_directories(models);
    ASSERT_TRUE(write_ggml_whisper_model(models / "ggml-tiny.bin", model_dims, 7));

    // The launcher runs the program in the foreground, as a desktop does
    // (a background job of a script would ignore SIGINT), telling its id
    // first and its exit status afterwards. The session's store writes are
    // logged, so the test knows which rows the forwarder still holds.
    pid_file = desktop->dir() / "program.pid";
    status_file = desktop->dir() / "exit-status";
    const std::string wrapper = desktop->dir() / "zuna-meetings-under-test";
    std::ofstream script(wrapper);
    script << "#!/bin/sh\n"
           << "export ZUNA_LOG=info,zuna_rara_lib::commands=debug\n"
           << "sh -c 'echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\" && shift && exec \"$@\"' sh "
           << shell_quoted(pid_file) << " ";
    for (const std::string& word : program_prefix()) script << shell_quoted(word) << " ";
    script << shell_quoted(ZUNA_APP_BINARY) << " \"$@\" 2>>" << shell_quoted(app_log) << "\n"
           << "echo $? > " << shell_quoted(status_file + ".tmp") << "\n"
           << "mv " << shell_quoted(status_file + ".tmp") << " " << shell_quoted(status_file)
           << "\n";
    script.close();
    ::chmod(wrapper.c_str(), 0700);
    launcher = wrapper;
    ASSERT_NO_FATAL_FAILURE(start_program());
  }

  // Words the launcher puts before the program (a command that runs it in
  // a changed environment); asked once the desktop exists.
  virtual std::vector<std::string> program_prefix() { return {}; }

  void start_program() {
    fs::remove(pid_file);
    fs::remove(status_file);
    page.reset();
    driver.reset();
    ASSERT_NO_FATAL_FAILURE(drive(launcher));
    ASSERT_TRUE(eventually([&] { return !read_text_file(pid_file).empty(); }, 30s));
  }

  std::vector<std::string> row_texts(std::string_view list) {
    auto texts = driver->execute("return Array.from(document.querySelectorAll('" + testid(list) +
                                 " li')).map((row) => row.innerText);");
    if (!texts || !texts->is_array()) return {};
    return texts->get<std::vector<std::string>>();
  }

  // Speaks until the page shows a row the store has not taken yet.
  std::vector<std::string> rows_the_forwarder_holds() {
    const auto speech = spoken("Good morning everyone, let us look at the quarterly numbers.");
    EXPECT_GT(speech.rate, 0u) << "espeak-ng made no audio";
    for (int attempt = 0; attempt < 5 && speech.rate > 0; ++attempt) {
      const std::size_t before = row_texts("live-transcript").size();
      EXPECT_TRUE(pulse->play(PulseServer::kSpeakerSink, speech.samples, speech.rate));
      // Recognition on a machine busy with other work may take minutes;
      // the limit is only a safety net.
      if (!page->reaches("document.querySelectorAll('" + testid("live-transcript") +
                             " li').length > " + std::to_string(before),
                         240s)) {
        ADD_FAILURE() << "no new row: " << page->text_of("live-session");
        return {};
      }
      std::vector<std::string> shown = row_texts("live-transcript");
      if (shown.size() > checkpointed_rows(read_text_file(app_log))) return shown;
    }
    ADD_FAILURE() << "every row shown was already stored";
    return {};
  }

  // Presses Start and acknowledges the announcement.
  void go_live() {
    ASSERT_TRUE(start_is_enabled());
    ASSERT_TRUE(page->click("setup-start"));
    ASSERT_TRUE(page->shows("consent-acknowledge"));
    ASSERT_TRUE(page->click("consent-acknowledge"));
    ASSERT_TRUE(page->shows("live-session")) << page->text_of("failed-screen");
  }

  void send_signal(int signal) {
    const pid_t pid = std::stoi(read_text_file(pid_file));
    ASSERT_EQ(::kill(pid, signal), 0);
  }

  void expect_normal_end() {
    ASSERT_TRUE(eventually([&] { return !read_text_file(status_file).empty(); }, 90s))
        << "the program did not end";
    EXPECT_EQ(read_text_file(status_file), "0\n");
  }

  // Started again: the one meeting the program lists.
  Json the_listed_meeting() {
    start_program();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    EXPECT_TRUE(page->shows("past-meeting-row"));
    auto listed = driver->execute(
        "const done = arguments[arguments.length - 1];"
        "window.__ZUNA_SHELL__.invoke('rara_list_meetings', {}).then(done, (e) => "
        "done(String(e)));",
        true);
    EXPECT_TRUE(listed && listed->is_array() && listed->size() == 1)
        << (listed ? listed->dump() : listed.error());
    return listed && listed->is_array() && listed->size() == 1 ? listed->at(0) : Json(nullptr);
  }

  // This run ends the ordinary way.
  void close_the_window() {
    driver->execute(
        "window.__ZUNA_SHELL__.destroyWindow(window.__ZUNA_SHELL__.label); return null;");
    ASSERT_TRUE(eventually([&] { return !read_text_file(status_file).empty(); }, 90s));
  }

  WhisperDims model_dims = WhisperDims::tiny();
  std::string pid_file;
  std::string status_file;
  std::string launcher;
};

class QuitSignal : public QuitSignalProgram, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignal, MidMeetingKeepsEveryShownRowAndEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(go_live());
  const std::vector<std::string> shown = rows_the_forwarder_holds();
  ASSERT_FALSE(shown.empty());
  ASSERT_NO_FATAL_FAILURE(send_signal(GetParam()));

  ASSERT_NO_FATAL_FAILURE(expect_normal_end());
  const std::string log = read_text_file(app_log);
  // The rows the forwarder held went to the store after the signal (a row
  // that came after the page was read may have joined them).
  EXPECT_GE(checkpointed_rows(log), shown.size()) << log;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(desktop->runtime_dir()))
    if (entry.path().filename().string().starts_with("zuna-tray-"))
      left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});

  // Started again: the meeting is listed, closed and incomplete, with the
  // rows the page showed.
  const Json meeting = the_listed_meeting();
  ASSERT_FALSE(meeting.is_null());
  EXPECT_TRUE(meeting.at("endedAtMs").is_number()) << meeting.dump();
  EXPECT_EQ(meeting.at("complete"), false) << meeting.dump();
  EXPECT_GE(meeting.at("segmentCount").get<std::size_t>(), shown.size()) << meeting.dump();
  EXPECT_TRUE(page->shows("past-meeting-incomplete"));
  ASSERT_TRUE(page->click("past-meeting-row"));
  ASSERT_TRUE(page->shows("past-meeting-detail"));
  ASSERT_TRUE(page->reaches("document.querySelectorAll('" + testid("past-meeting-detail") +
                            " li').length >= " + std::to_string(shown.size())));
  std::vector<std::string> stored = row_texts("past-meeting-detail");
  stored.resize(std::min(stored.size(), shown.size()));
  EXPECT_EQ(stored, shown);
  ASSERT_NO_FATAL_FAILURE(close_the_window());
}

// Stop in the middle of a sentence and a logout right after: the stop is
// still recognising that sentence when the signal comes. The model hears ten
// seconds at a time instead of thirty, so one window is recognised well
// within the quit's bound even on a busy machine, and still takes long
// enough that the stop is finishing when the signal comes.
class StopThenQuit : public QuitSignalProgram {
 protected:
  StopThenQuit() { model_dims.n_audio_ctx = 500; }
};

TEST_F(StopThenQuit, SigtermWhileFinishingKeepsTheWholeMeeting) {
  ASSERT_NO_FATAL_FAILURE(go_live());
  const auto speech = spoken("Good morning everyone, let us look at the quarterly numbers.");
  ASSERT_GT(speech.rate, 0u) << "espeak-ng made no audio";
  const std::size_t before = row_texts("live-transcript").size();
  // The sentence is cut off where Stop is pressed, so its last stretch of
  // speech is still open and the stop has it to recognise.
  const std::size_t spoken_part = speech.samples.size() - 2 * speech.rate;
  const std::span<const std::int16_t> first_words(speech.samples.data(), spoken_part * 3 / 5);
  ASSERT_TRUE(pulse->play(PulseServer::kSpeakerSink, first_words, speech.rate));
  ASSERT_TRUE(page->click("live-stop"));
  // The signal comes once the stop drains (its "finishing" line), not before
  // the program has even taken the stop.
  ASSERT_TRUE(eventually(
      [&] { return read_text_file(app_log).find(": finishing \u2014 ") != std::string::npos; },
      120s))
      << "the stop did not begin to finish";
  ASSERT_NO_FATAL_FAILURE(send_signal(SIGTERM));

  ASSERT_NO_FATAL_FAILURE(expect_normal_end());
  const std::string log = read_text_file(app_log);
  EXPECT_NE(log.find("stored meeting closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("the session did not end within"), std::string::npos) << log;

  // Started again: the meeting is complete, with its end time and the row
  // of the sentence the stop was still recognising.
  const Json meeting = the_listed_meeting();
  ASSERT_FALSE(meeting.is_null());
  EXPECT_TRUE(meeting.at("endedAtMs").is_number()) << meeting.dump();
  EXPECT_EQ(meeting.at("complete"), true) << meeting.dump();
  EXPECT_GT(meeting.at("segmentCount").get<std::size_t>(), before) << meeting.dump();
  ASSERT_NO_FATAL_FAILURE(close_the_window());
}

// A logout right after the objection, on storage that takes 0.4 s or 1 s
// for each write: the purge of the objected meeting (some 27 writes) takes
// about as long as, or far longer than, the program's usual bound for a
// store job at its end, and the signal comes while it runs. The program
// ends only after it, so neither the exit nor the next start finds a byte
// of the meeting in any store file.
class ObjectionThenQuit : public QuitSignalProgram,
                          public ::testing::WithParamInterface<std::chrono::milliseconds> {
 protected:
  std::vector<std::string> program_prefix() override {
    slow = std::make_unique<SlowWrites>(database().parent_path(), desktop->dir().path());
    return slow->launch_prefix();
  }

  fs::path database() const {
    return fs::path(desktop->data_dir()) / "com.zuna.rara" / "meetings" / "transcripts.db";
  }

  // The session the log says was started.
  std::string started_session() {
    static const std::regex line(R"(session (rara-[0-9]+-[0-9]+): started)");
    const std::string log = read_text_file(app_log);
    std::smatch found;
    return std::regex_search(log, found, line) ? found[1].str() : std::string();
  }

  // The text of the first row the live transcript shows.
  std::string first_row_text() {
    auto text = driver->execute(
        "const row = document.querySelector(arguments[0]); return row ? row.textContent : null;",
        false, Json::array({testid("live-transcript") + " li p"}));
    return text && text->is_string() ? text->get<std::string>() : std::string();
  }

  // The meetings the running program lists.
  Json listed_meetings() {
    auto listed = driver->execute(
        "const done = arguments[arguments.length - 1];"
        "window.__ZUNA_SHELL__.invoke('rara_list_meetings', {}).then(done, (e) => "
        "done(String(e)));",
        true);
    return listed ? *listed : Json(listed.error());
  }

  // No store file (database, write-ahead log, shared memory) holds a byte
  // sequence of the meeting: neither its id nor its row's text.
  void expect_no_trace(const std::string& id, const std::string& text) {
    EXPECT_EQ(store_files_holding(database(), id), std::vector<std::string>{});
    EXPECT_EQ(store_files_holding(database(), text), std::vector<std::string>{});
  }

  std::unique_ptr<SlowWrites> slow;
};

TEST_P(ObjectionThenQuit, SigtermRightAfterTheObjectionLeavesNothingOfTheMeeting) {
  ASSERT_NO_FATAL_FAILURE(go_live());
  ASSERT_NO_FATAL_FAILURE(say_on_the_speaker("Good morning everyone, let us look at the numbers."));
  // The forwarder hands its rows to the store at its own pace.
  ASSERT_TRUE(eventually([&] { return checkpointed_rows(read_text_file(app_log)) > 0; }, 120s))
      << "no row was stored";
  const std::string id = started_session();
  ASSERT_FALSE(id.empty()) << "no session in the log";
  // Every row of the generated model says the same words, so the first row
  // shown is a stored one.
  const std::string text = first_row_text();
  ASSERT_FALSE(text.empty()) << page->text_of("live-session");
  // What must go is there to begin with, in plain bytes.
  ASSERT_FALSE(store_files_holding(database(), id).empty());
  ASSERT_FALSE(store_files_holding(database(), text).empty()) << text;

  slow->set_delay(GetParam());
  ASSERT_TRUE(page->click("live-object"));
  const std::string confirm = "[aria-labelledby=\"objection-title\"] button";
  ASSERT_TRUE(page->reaches("document.querySelector('" + confirm + "') !== null"));
  // The dialog's first button objects; the page asks the program at once.
  const auto objected = page->click_selector(confirm);
  ASSERT_TRUE(objected) << objected.error();
  std::this_thread::sleep_for(200ms);
  ASSERT_NO_FATAL_FAILURE(send_signal(SIGTERM));

  ASSERT_NO_FATAL_FAILURE(expect_normal_end());
  const std::string log = read_text_file(app_log);
  // The program may end before the objection's own last line, never before
  // its purge.
  EXPECT_NE(log.find("session " + id + ": stored transcript purged"), std::string::npos) << log;
  EXPECT_GT(slow->slowed_writes(), 0u) << "the store's writes were never slowed";
  {
    SCOPED_TRACE("after the exit");
    expect_no_trace(id, text);
  }

  // Started again at full speed: no meeting is listed, and opening the
  // store brought nothing back.
  slow->set_delay(std::chrono::milliseconds(0));
  ASSERT_NO_FATAL_FAILURE(start_program());
  EXPECT_TRUE(page->shows("past-meetings-empty"));
  EXPECT_EQ(listed_meetings(), Json::array());
  {
    SCOPED_TRACE("after the restart");
    expect_no_trace(id, text);
  }
  ASSERT_NO_FATAL_FAILURE(close_the_window());
  SCOPED_TRACE("after the restarted program ended");
  expect_no_trace(id, text);
  EXPECT_FALSE(committed_meeting(database(), id).has_value());
}

INSTANTIATE_TEST_SUITE_P(SlowStorage, ObjectionThenQuit, ::testing::Values(400ms, 1000ms),
                         [](const auto& info) {
                           return "Writes" + std::to_string(info.param.count()) + "ms";
                         });

INSTANTIATE_TEST_SUITE_P(LogoutAndCtrlC, QuitSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

}  // namespace
}  // namespace rara::testing
