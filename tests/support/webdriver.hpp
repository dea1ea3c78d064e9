#pragma once
// A WebKitWebDriver server started for one test and a small client of the
// W3C WebDriver protocol over it, to drive the program's real window.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "support/background_process.hpp"

namespace rara::testing {

class WebDriver {
 public:
  // Starts WebKitWebDriver on a free loopback port with `env` for the
  // browsers it launches, and waits until it answers.
  static Result<std::unique_ptr<WebDriver>> start(const std::map<std::string, std::string>& env,
                                                  const std::string& log_file);

  // Opens a session whose browser is `binary` started with `args`.
  Result<Json> new_session(const std::string& binary, const std::vector<std::string>& args);
  const std::string& session_id() const { return session_; }

  // Commands of the current session ("/title" -> /session/{id}/title); the
  // answer is the "value" member, an error the driver's message.
  Result<Json> get(std::string_view path);
  Result<Json> post(std::string_view path, const Json& body = Json::object());
  Result<Json> del(std::string_view path);

  // Runs a script in the page; with `async` it gets a callback as its last
  // argument and the result is what it passes to it.
  Result<Json> execute(std::string_view script, bool async = false,
                       const Json& args = Json::array());

 private:
  Result<Json> request(const char* method, const std::string& url, const Json* body);

  std::unique_ptr<BackgroundProcess> process_;
  std::string base_;
  std::string session_;
};

}  // namespace rara::testing
