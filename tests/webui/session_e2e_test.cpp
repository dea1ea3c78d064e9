// A user's meeting in the real program: the setup screen finds the model
// already in the models folder, the announcement is acknowledged, speech
// played into the speaker appears as transcript rows, Stop leads to the
// final transcript. Screenshots of the three screens are kept as artifacts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>

#include "support/driven_program.hpp"
#include "support/ggml_model_writer.hpp"

namespace rara::testing {
namespace {

using namespace std::chrono_literals;

std::string base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const auto at = alphabet.find(c);
    if (at == std::string::npos) continue;  // padding and line breaks
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

class WebUiSession : public DrivenProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_desktop());

    // The model is already downloaded: a generated one that says a known
    // text for any speech and passes the folder's completeness check.
    const auto models = std::filesystem::path(desktop->data_dir()) / "com.zuna.rara" / "models";
    std::filesystem::create_directories(models);
    ASSERT_TRUE(write_ggml_whisper_model(models / "ggml-tiny.bin", WhisperDims::tiny(), 7));

    const std::string wrapper = desktop->dir() / "zuna-meetings-under-test";
    std::ofstream(wrapper) << "#!/bin/sh\nexec \"" << ZUNA_APP_BINARY << "\" \"$@\" 2>>\""
                           << app_log << "\"\n";
    ::chmod(wrapper.c_str(), 0700);

    ASSERT_NO_FATAL_FAILURE(drive(wrapper));

    artifacts = std::filesystem::path(ZUNA_BINARY_DIR) / "test-artifacts" / "webui";
    std::filesystem::create_directories(artifacts);
  }

  void click(std::string_view id) {
    auto clicked = page->click(id);
    ASSERT_TRUE(clicked) << clicked.error();
  }

  void screenshot(const std::string& name) {
    // Two animation frames, so the latest rendering is painted before the
    // shot is taken.
    driver->execute(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(null)));",
        true);
    auto shot = driver->get("/screenshot");
    ASSERT_TRUE(shot && shot->is_string()) << (shot ? shot->dump() : shot.error());
    std::ofstream(artifacts / (name + ".png"), std::ios::binary)
        << base64_decode(shot->get<std::string>());
  }

  std::filesystem::path artifacts;
};

TEST_F(WebUiSession, SpeechBecomesLiveRowsAndTheFinalTranscript) {
  // Setup: the model on disk is chosen and Start is enabled.
  ASSERT_TRUE(start_is_enabled());
  EXPECT_NE(page->text_of("model-row-tiny").find("Downloaded"), std::string::npos)
      << page->text_of("model-row-tiny");
  ASSERT_NO_FATAL_FAILURE(screenshot("setup"));

  // Announcement, acknowledgement, live.
  ASSERT_NO_FATAL_FAILURE(click("setup-start"));
  ASSERT_TRUE(page->shows("consent-acknowledge"));
  ASSERT_NO_FATAL_FAILURE(click("consent-acknowledge"));
  ASSERT_TRUE(page->shows("live-session")) << page->text_of("failed-screen");
  EXPECT_NE(page->text_of("live-session").find("System audio: on"), std::string::npos)
      << page->text_of("live-session");

  // Speech on the speaker becomes a transcript row of the remote side.
  ASSERT_NO_FATAL_FAILURE(
      say_on_the_speaker("Good morning everyone, let us look at the quarterly numbers."));
  const std::string said = script_text(default_script());
  EXPECT_NE(page->text_of("live-transcript").find("Remote"), std::string::npos)
      << page->text_of("live-transcript");
  EXPECT_NE(page->text_of("live-transcript").find(said.substr(said.find_first_not_of(' '))),
            std::string::npos)
      << page->text_of("live-transcript");
  ASSERT_NO_FATAL_FAILURE(screenshot("live"));

  // Stop: the final transcript as the core answers it.
  ASSERT_NO_FATAL_FAILURE(click("live-stop"));
  ASSERT_TRUE(page->shows("final-screen", 120s)) << page->text_of("app-root");
  EXPECT_NE(page->text_of("final-transcript").find("Remote"), std::string::npos)
      << page->text_of("final-transcript");
  ASSERT_NO_FATAL_FAILURE(screenshot("final"));

  driver->execute("window.__ZUNA_SHELL__.destroyWindow(window.__ZUNA_SHELL__.label); return null;");
}

}  // namespace
}  // namespace rara::testing
