#pragma once
// A fixture for the real program driven through its page: a private sound
// server and desktop, the program opened through a launcher script, and the
// program's log shown when a test fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "support/desktop_session.hpp"
#include "support/page.hpp"
#include "support/pulse_server.hpp"
#include "support/webdriver.hpp"

namespace rara::testing {

class DrivenProgram : public ::testing::Test {
 protected:
  // The sound server and the desktop; the launcher writes the program's
  // log to `app_log` in the desktop's folder.
  void start_desktop() {
    auto pulse_started = PulseServer::start();
    ASSERT_TRUE(pulse_started) << pulse_started.error();
    pulse = std::move(*pulse_started);
    auto desktop_started = DesktopSession::start();
    ASSERT_TRUE(desktop_started) << desktop_started.error();
    desktop = std::move(*desktop_started);
    app_log = desktop->dir() / "app.log";
  }

  // Opens the program through `launcher` and the page it shows.
  void drive(const std::string& launcher) {
    auto driven = drive_program(*desktop, *pulse, launcher);
    ASSERT_TRUE(driven) << driven.error() << "\n" << read_text_file(app_log);
    driver = std::move(*driven);
    page = std::make_unique<Page>(*driver);
  }

  // Waits until Start can be pressed: a model is chosen and the page ready.
  bool start_is_enabled() {
    const std::string start = "document.querySelector('" + testid("setup-start") + "')";
    return page->reaches(start + " !== null && !" + start + ".disabled");
  }

  // Speaks `sentence` on the speaker and waits until the live transcript
  // shows a row.
  void say_on_the_speaker(const std::string& sentence) {
    const auto speech = spoken(sentence);
    ASSERT_GT(speech.rate, 0u) << "espeak-ng made no audio";
    ASSERT_TRUE(pulse->play(PulseServer::kSpeakerSink, speech.samples, speech.rate));
    ASSERT_TRUE(page->reaches(
        "document.querySelectorAll('" + testid("live-transcript") + " li').length > 0",
        std::chrono::seconds(120)))
        << page->text_of("live-session");
  }

  // The program ends here, before anything a derived fixture holds for it
  // (its home, its files) goes away.
  void TearDown() override {
    if ((HasFailure() || std::getenv("ZUNA_TEST_VERBOSE")) && desktop)
      std::cerr << "program log:\n" << read_text_file(app_log) << "\n";
    page.reset();
    driver.reset();
  }

  std::unique_ptr<PulseServer> pulse;
  std::unique_ptr<DesktopSession> desktop;
  std::unique_ptr<WebDriver> driver;
  std::unique_ptr<Page> page;
  std::string app_log;
};

}  // namespace rara::testing
