// What a whole meeting leaves on disk. The real program runs a session the
// way a user does (model in place, announcement acknowledged, speech on the
// speaker, Stop, final transcript, window closed) with its home, every one
// of its XDG folders and its temporary folder in a fresh tree. Afterwards
// every file in that tree must be on the list below, and what the program
// keeps must be readable by its owner alone. The list is the audit of the
// promise that only meeting metadata, transcript text, consent records, an
// installation id and model files are stored: no audio, no temporary file
// and no library's own bookkeeping can pass it unnoticed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>

#include "support/build_machine_markers.hpp"
#include "support/driven_program.hpp"
#include "support/eventually.hpp"
#include "support/file_modes.hpp"
#include "support/ggml_model_writer.hpp"
#include "support/x11_window.hpp"

namespace rara::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Allowed {
  const char* pattern;  // the whole path below the tree's root
  const char* why;
};

// Everything else in the tree fails the test.
const Allowed kAllowed[] = {
    {R"(data/com\.zuna\.rara/meetings/transcripts\.db(-wal|-shm|-journal)?)",
     "the transcript store, and the write-ahead log, shared-memory index and rollback journal "
     "SQLite keeps beside it"},
    {R"(data/com\.zuna\.rara/install-id)", "the installation id"},
    {R"(data/com\.zuna\.rara/models/.+)",
     "the speech-model files (here the generated model the test put in place)"},
    {R"(config/pulse/cookie)",
     "the sound server's client library creates its authentication cookie when the user has "
     "none; a random key, nothing of the meeting"},
    {R"(runtime/dconf/user)",
     "the desktop settings library's change-notification file in the runtime folder (gone at "
     "logout); it holds no data"},
    {R"(cache/mesa_shader_cache(_db)?/.+)",
     "the graphics driver's shader cache: compiled shaders, no user data"},
};

// The folders of the fresh tree, each named after the variable that points
// the program at it.
const std::pair<const char*, const char*> kFolders[] = {
    {"HOME", "home"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"},
};

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Footprint : public DrivenProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_desktop());

    // The user's tree holds only what the program and the libraries it
    // loads write; the test's own files live in the desktop's folder.
    for (const auto& [variable, folder] : kFolders) {
      fs::create_directories(user.path() / folder);
      ::chmod((user.path() / folder).c_str(), 0700);
    }
    // A model in place, put there the way a user's earlier download did.
    const auto models = user.path() / "data" / "com.zuna.rara" / "models";
    fs::create_directories(models);
    ASSERT_TRUE(write_ggml_whisper_model(models / "ggml-tiny.bin", WhisperDims::tiny(), 7));

    status_file = desktop->dir() / "exit-status";
    const std::string wrapper = desktop->dir() / "zuna-meetings-under-test";
    std::ofstream script(wrapper);
    script << "#!/bin/sh\n";
    for (const char* marker : kBuildMachineMarkers) script << "unset " << marker << "\n";
    for (const auto& [variable, folder] : kFolders)
      script << "export " << variable << "=" << shell_quoted(user.path() / folder) << "\n";
    script << shell_quoted(ZUNA_APP_BINARY) << " \"$@\" 2>>" << shell_quoted(app_log) << "\n"
           << "echo $? > " << shell_quoted(status_file + ".tmp") << "\n"
           << "mv " << shell_quoted(status_file + ".tmp") << " " << shell_quoted(status_file)
           << "\n";
    script.close();
    ::chmod(wrapper.c_str(), 0700);

    ASSERT_NO_FATAL_FAILURE(drive(wrapper));
  }

  TempDir user{"zuna-footprint"};
  std::string status_file;
};

TEST_F(Footprint, AWholeMeetingLeavesOnlyWhatThePromiseAllows) {
  // The meeting, as a user has it.
  ASSERT_TRUE(start_is_enabled());
  ASSERT_TRUE(page->click("setup-start"));
  ASSERT_TRUE(page->shows("consent-acknowledge"));
  ASSERT_TRUE(page->click("consent-acknowledge"));
  ASSERT_TRUE(page->shows("live-session")) << page->text_of("failed-screen");

  ASSERT_NO_FATAL_FAILURE(
      say_on_the_speaker("Good morning everyone, here are the quarterly numbers."));

  ASSERT_TRUE(page->click("live-stop"));
  ASSERT_TRUE(page->shows("final-screen", 120s)) << page->text_of("app-root");
  EXPECT_NE(page->text_of("final-transcript").find("Remote"), std::string::npos)
      << page->text_of("final-transcript");

  // The window closed as a window manager's close button does; the program
  // and everything it started end.
  ASSERT_TRUE(request_window_close(desktop->env().at("DISPLAY"), "zuna Meetings"));
  ASSERT_TRUE(eventually([&] { return !read_text_file(status_file).empty(); }, 90s))
      << "the program did not end";
  EXPECT_EQ(read_text_file(status_file), "0\n");
  driver.reset();

  // The audit.
  std::vector<std::string> unexplained;
  for (const auto& file : files_below(user.path())) {
    const bool allowed = std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](const auto& a) {
      return std::regex_match(file, std::regex(a.pattern));
    });
    if (!allowed) unexplained.push_back(file);
  }
  EXPECT_EQ(unexplained, std::vector<std::string>{})
      << "every file in the tree:\n"
      << ::testing::PrintToString(files_below(user.path()));
  if (std::getenv("ZUNA_TEST_VERBOSE"))
    for (const auto& file : files_below(user.path())) std::cerr << "footprint: " << file << "\n";
  const auto ours = user.path() / "data" / "com.zuna.rara";
  EXPECT_TRUE(fs::exists(ours / "meetings" / "transcripts.db"));
  EXPECT_TRUE(fs::exists(ours / "install-id"));
  EXPECT_EQ(open_to_others(ours), std::vector<std::string>{});
}

}  // namespace
}  // namespace rara::testing
