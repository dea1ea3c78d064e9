/*
 * Drives the program through WebDriver the way a user would and prepares speech to feed it.
 * drive_program points the environment at the given PulseAudio server before the driver starts,
 * and a Page then works on an open session. Page finds elements by a selector built in testid;
 * shows waits through reaches, and click goes through click_selector.
 */
#include "support/page.hpp"

#include <algorithm>
#include <thread>

#include "capture/speech.hpp"

namespace rara::testing {

Result<std::unique_ptr<WebDriver>> drive_program(const DesktopSession& desktop,
                                                 const PulseServer& pulse,
                                                 const std::string& launcher) {
  auto env = desktop.env();
  env["PULSE_SERVER"] = pulse.server();
  env["ZUNA_LOG"] = "info";
  env["ZUNA_LOG_STYLE"] = "never";
  auto driver = WebDriver::start(env, desktop.dir() / "webdriver.log");
  if (!driver) return fail(driver.error());
  auto session = (*driver)->new_session(launcher, {"--automation"});
  if (!session) return fail(session.error());
  return std::move(*driver);
}

SpokenAudio spoken(const std::string& sentence) {
  const auto speech = capture::testing::speak(sentence);
  SpokenAudio out;
  if (speech.rate == 0) return out;
  out.rate = speech.rate;
  // Clamping first keeps the cast in range: 1.5 becomes 32767 and -1.5 becomes -32767.
  for (float x : speech.samples)
    out.samples.push_back(static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
  // Two seconds of mono silence: at a rate of 22050 this adds 44100 zero samples.
  out.samples.resize(out.samples.size() + speech.rate * 2, 0);
  return out;
}

std::string testid(std::string_view id) { return "[data-testid=\"" + std::string(id) + "\"]"; }

bool Page::reaches(const std::string& expression, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A failed call or a value other than true counts as not yet, so a page that is still loading
    // is just asked again.
    auto value = driver_.execute("return " + expression);
    if (value && *value == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool Page::shows(std::string_view id, std::chrono::seconds limit) {
  return reaches("document.querySelector('" + testid(id) + "') !== null", limit);
}

std::string Page::text_of(std::string_view id) {
  auto value = driver_.execute(
      "const e = document.querySelector(arguments[0]); return e ? e.innerText : null;", false,
      Json::array({testid(id)}));
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

Result<Unit> Page::click(std::string_view id) {
  auto clicked = click_selector(testid(id));
  if (!clicked) return fail(std::string(id) + ": " + clicked.error());
  return ok();
}

Result<Unit> Page::click_selector(std::string_view selector) {
  auto found = driver_.post("/element", Json{{"using", "css selector"}, {"value", selector}});
  if (!found) return fail(found.error());
  if (!found->is_object() || found->empty()) return fail("no element");
  // The answer is an object whose one entry maps a fixed key to the element's reference, so the
  // value is taken without naming the key.
  const std::string element = found->begin().value().get<std::string>();
  auto clicked = driver_.post("/element/" + element + "/click");
  if (!clicked) return fail(clicked.error());
  return ok();
}

}  // namespace rara::testing
