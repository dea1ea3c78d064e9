#pragma once
// The program's web page as a user meets it through WebKitWebDriver:
// elements found by their test ids, real clicks, conditions waited for.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/desktop_session.hpp"
#include "support/pulse_server.hpp"
#include "support/webdriver.hpp"

namespace rara::testing {

// The CSS selector of the element with that test id.
std::string testid(std::string_view id);

// Starts WebKitWebDriver in `desktop` with the sound server `pulse` and the
// program's logging on, and opens a session whose browser is `launcher` (a
// script that starts the program); the driver with its session open.
Result<std::unique_ptr<WebDriver>> drive_program(const DesktopSession& desktop,
                                                 const PulseServer& pulse,
                                                 const std::string& launcher);

// A sentence spoken by espeak-ng as 16-bit samples at `rate`, followed by
// two seconds of silence that close the stretch of speech; empty when
// espeak-ng made no audio.
struct SpokenAudio {
  std::vector<std::int16_t> samples;
  std::uint32_t rate = 0;
};
SpokenAudio spoken(const std::string& sentence);

class Page {
 public:
  explicit Page(WebDriver& driver) : driver_(driver) {}

  // Polls a page expression until it is true; false after `limit`.
  bool reaches(const std::string& expression,
               std::chrono::seconds limit = std::chrono::seconds(90));
  // Whether an element with that test id is in the page, waiting up to `limit`.
  bool shows(std::string_view id, std::chrono::seconds limit = std::chrono::seconds(90));
  // The rendered text of the element with that test id ("" when absent).
  std::string text_of(std::string_view id);
  // A real click through the driver; the error names the element.
  Result<Unit> click(std::string_view id);
  // The same for the first element a CSS selector finds, for an element
  // without a test id of its own.
  Result<Unit> click_selector(std::string_view selector);

 private:
  WebDriver& driver_;
};

}  // namespace rara::testing
