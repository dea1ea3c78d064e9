/*
 * Launches a WebKitWebDriver process on a loopback port, polls it until it reports ready, and then
 * turns method calls into HTTP requests with JSON bodies. Everything goes through request, which
 * does one blocking libcurl transfer and unpacks the protocol's answer. A caller gets the object
 * from start, then opens a session with new_session; its id is kept and becomes part of the URL of
 * the later commands. Failures come back as Result errors that carry the method, the URL and the
 * cause where a request was made.
 */
#include "support/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/format.hpp"

namespace rara::testing {
namespace {

// A port the kernel hands out as free right now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads the choice back, in network byte order.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  // 0 means that no port was found; the socket is already closed, so the driver can bind the
  // number itself.
  return port;
}

// Write callback for libcurl, which may deliver one answer in several chunks. Returning a
// different size than it was given would abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Each attempt takes a new port and a new process. Only a driver that does not become ready leads
// to another attempt; a missing port or a process that cannot be started ends the call at once.
Result<std::unique_ptr<WebDriver>> WebDriver::start(const std::map<std::string, std::string>& env,
                                                    const std::string& log_file) {
  std::string last_error = "no attempt";
  // The port may be taken between the probe and the start; try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = free_port();
    if (port == 0) return fail("no free port");
    auto process = BackgroundProcess::start(
        {"WebKitWebDriver", "--host=127.0.0.1", rara::format("--port={}", port)},
        {.env = env, .output_file = log_file, .ready_pipe = false});
    if (!process) return fail(process.error());
    auto driver = std::unique_ptr<WebDriver>(new WebDriver());
    driver->process_ = std::move(*process);
    driver->base_ = rara::format("http://127.0.0.1:{}", port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends early when the process exits, for instance because the port was taken, so the next
    // attempt need not wait out the 20 seconds. Refused connections are expected while the server
    // starts and only update last_error.
    while (std::chrono::steady_clock::now() < deadline && driver->process_->running()) {
      auto status = driver->request("GET", driver->base_ + "/status", nullptr);
      if (status && status->value("ready", false)) return driver;
      last_error = status ? "not ready" : status.error();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return fail("WebKitWebDriver did not come up: " + last_error);
}

Result<Json> WebDriver::request(const char* method, const std::string& url, const Json* body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("curl_easy_init failed");
  std::string response;
  // CURLOPT_POSTFIELDS keeps the pointer without copying, so payload must live until the transfer
  // is over.
  const std::string payload = body != nullptr ? body->dump() : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Replaces only the method word of the request; a body is sent only when the POST fields below
  // are set.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  // Bypasses proxies set in the environment, which could not reach this machine's loopback server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Covers the whole transfer, so an async script must also answer within these 120 seconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  if (body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl uses the header list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK)
    return fail(rara::format("{} {}: {}", method, url, curl_easy_strerror(code)));
  const auto parsed = json::parse(response);
  if (!parsed || !parsed->is_object())
    return fail(rara::format("{} {}: unreadable answer {}", method, url, response));
  // A missing "value" becomes a null Json, which is still a success when the status is below 400.
  const Json value = parsed->value("value", Json());
  if (status >= 400 || (value.is_object() && value.contains("error"))) {
    return fail(rara::format("{} {}: {} ({})", method, url, value.value("message", std::string()),
                             value.value("error", std::string())));
  }
  return value;
}

// Stores the id that get, post, del and execute put into their URLs, so it must succeed before
// they are used. When the request itself fails, an earlier id stays in place.
Result<Json> WebDriver::new_session(const std::string& binary,
                                    const std::vector<std::string>& args) {
  Json options = {{"binary", binary}, {"args", args}};
  // The nested pairs become {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions":
  // {...}}}}; under alwaysMatch the driver must honour the options or refuse the session.
  Json body = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
  auto value = request("POST", base_ + "/session", &body);
  if (!value) return value;
  session_ = value->value("sessionId", std::string());
  if (session_.empty()) return fail("the new session has no id");
  return value;
}

// path is appended unchanged and so needs its leading slash.
Result<Json> WebDriver::get(std::string_view path) {
  return request("GET", base_ + "/session/" + session_ + std::string(path), nullptr);
}

Result<Json> WebDriver::post(std::string_view path, const Json& body) {
  return request("POST", base_ + "/session/" + session_ + std::string(path), &body);
}

// An empty path addresses the session itself and ends it; session_ keeps the old id.
Result<Json> WebDriver::del(std::string_view path) {
  return request("DELETE", base_ + "/session/" + session_ + std::string(path), nullptr);
}

// The script is a function body, so a synchronous one needs a return statement to yield a value.
Result<Json> WebDriver::execute(std::string_view script, bool async, const Json& args) {
  return post(async ? "/execute/async" : "/execute/sync",
              {{"script", std::string(script)}, {"args", args}});
}

}  // namespace rara::testing
