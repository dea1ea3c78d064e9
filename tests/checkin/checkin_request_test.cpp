// One check-in against a real loopback HTTP server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checkin/checkin.hpp"
#include "checkin/install_id.hpp"
#include "checkin_fixture.hpp"
#include "core/log.hpp"
#include "support/http_server.hpp"
#include "support/loopback_port.hpp"

namespace {

namespace fs = std::filesystem;
using rara::checkin::CheckinOutcome;
using rara::checkin::CheckinSettings;
using rara::checkin::ReleaseChannel;
using rara::testing::CheckinDir;
using rara::testing::HttpReply;
using rara::testing::HttpServer;
using rara::testing::kManifest;
using rara::testing::LoggedRequest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The headers the check-in chose: the user agent and the X-Zuna- family.
Pairs checkin_headers_of(const LoggedRequest& request) {
  // Keeps the order of request.headers, so tests can compare whole sequences and positions. Names
  // are matched with their exact case.
  Pairs out;
  for (const auto& [name, value] : request.headers) {
    if (name == "User-Agent" || name.starts_with("X-Zuna-")) out.emplace_back(name, value);
  }
  return out;
}

// For tests that need the connection itself to fail, with no server on the other side.
std::string closed_base_url() {
  return "http://127.0.0.1:" + std::to_string(rara::testing::closed_loopback_port());
}

// Holds a handler until opened, so the server accepts a request and does not
// answer it.
struct Gate {
  // Guards both flags. A handler sets `entered` on arrival and then sleeps until the test sets
  // `open`.
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;

  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  // Returns false if no request arrives within 30 seconds, so a check-in that never gets through
  // fails the test instead of hanging it.
  bool wait_entered() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; });
  }
  // The gate stays open from here on: a handler that arrives later passes straight through.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Restricting the messages to the check-in's own log target lets tests compare the whole list
// without lines from other code getting in.
std::vector<std::string> checkin_log(const rara::log::CaptureSink& sink) {
  return sink.messages(rara::log::Level::Debug, rara::checkin::kLogTarget);
}

TEST(CheckinRequest, SendsIdentityHeadersToTheManifestAddress) {
  HttpServer server;
  server.route(kManifest, HttpReply::with_body("{}"));
  CheckinDir dir;
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  auto result =
      rara::checkin::check_in_once(rara::testing::loopback_settings(server.base_url(), dir.path()));

  EXPECT_EQ(result.outcome, CheckinOutcome::Delivered);
  EXPECT_EQ(result.status, 200u);
  // Called after the check-in on purpose. It has to return the identifier that the check-in
  // stored; had none been stored, a new one would be made here and differ from the header sent.
  auto id = rara::checkin::load_or_create_install_id(dir.path());
  ASSERT_TRUE(id);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kManifest);
  // An exact comparison, so it also shows that no hostname or update header is sent when there is
  // no device name and no report.
  EXPECT_EQ(checkin_headers_of(requests[0]), (Pairs{
                                                 {"User-Agent", "zuna-rara/1.25.0 (linux; x86_64)"},
                                                 {"X-Zuna-Install-Id", *id},
                                                 {"X-Zuna-Product", "rara"},
                                                 {"X-Zuna-Version", "1.25.0"},
                                                 {"X-Zuna-Platform", "linux"},
                                                 {"X-Zuna-Arch", "x86_64"},
                                             }));
  // The HTTP client must not add a user agent of its own beside the chosen one.
  EXPECT_EQ(requests[0].header_count("User-Agent"), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: 200"});
}

TEST(CheckinRequest, DeviceNameAndPendingReportAddTheirHeaders) {
  HttpServer server;
  server.route(kManifest, HttpReply::with_body("{}"));
  CheckinDir dir;
  dir.write_report(
      R"({"outcome":"failed","from_version":"1.24.0","failure_class":"signature_invalid",)"
      R"("signature_verification":"failed","written_at":"2026-01-01"})");
  auto settings = rara::testing::loopback_settings(server.base_url(), dir.path());
  settings.device_name = [] {
    // One character outside ASCII and a length over the limit, to exercise both rules applied to
    // the hostname.
    return std::optional<std::string>("Büro PC " + std::string(200, 'x'));
  };

  auto result = rara::checkin::check_in_once(settings);

  ASSERT_EQ(result.outcome, CheckinOutcome::Delivered);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  Pairs headers = checkin_headers_of(requests[0]);
  // Six identity headers, one hostname and four from the report make eleven. The report's
  // written_at field therefore has no header.
  ASSERT_EQ(headers.size(), 11u);
  // The "ü" is dropped, not replaced, and the cut comes after that: "Bro PC " takes 7 characters,
  // leaving room for 121 of the 200 x's in the 128 allowed.
  EXPECT_EQ(headers[6],
            (std::pair<std::string, std::string>{
                "X-Zuna-Hostname", ("Bro PC " + std::string(200, 'x')).substr(0, 128)}));
  EXPECT_EQ(Pairs(headers.begin() + 7, headers.end()),
            (Pairs{{"X-Zuna-Update-Outcome", "failed"},
                   {"X-Zuna-Update-From", "1.24.0"},
                   {"X-Zuna-Update-Failure-Class", "signature_invalid"},
                   {"X-Zuna-Signature-Verification", "failed"}}));
  for (const char* never : {"X-Zuna-Os-Build", "X-Zuna-Tenant-Id", "X-Zuna-User-Sub"})
    EXPECT_FALSE(requests[0].header(never)) << never;
  // The report is removed once it has been delivered, so the next check-in does not send it again.
  EXPECT_FALSE(fs::exists(dir.report()));
}

TEST(CheckinRequest, AnyStatusIsADeliveryAndRemovesTheReportWhateverItHeld) {
  struct Case {
    const char* what;
    unsigned status;
    std::optional<std::string> report;
    bool update_headers;
  };
  // The outcome is trimmed, so " success\n" is sent as "success", but its case matters and
  // "Success" is not recognised. An unusable report adds no headers and is removed all the same,
  // so it cannot linger from one check-in to the next.
  const std::vector<Case> cases = {
      {"404 with a success report", 404, R"({"outcome":" success\n"})", true},
      {"500 with a report of no recognised outcome", 500, R"({"outcome":"Success"})", false},
      {"301 with a malformed report", 301, R"({"outcome":)", false},
      {"204 with a report that is not UTF-8", 204, "{\"outcome\":\"success\xff\"}", false},
      {"200 without a report", 200, std::nullopt, false},
  };
  for (const auto& c : cases) {
    HttpServer server;
    HttpReply reply = HttpReply::with_body("", c.status);
    // Gives the client somewhere to go. Following it would add a second request, which the count
    // below would reveal.
    if (c.status == 301) reply.headers.emplace_back("Location", "/elsewhere");
    server.route(kManifest, reply);
    CheckinDir dir;
    if (c.report) dir.write_report(*c.report);
    rara::log::CaptureSink sink(rara::log::Level::Debug);

    auto result = rara::checkin::check_in_once(
        rara::testing::loopback_settings(server.base_url(), dir.path()));

    EXPECT_EQ(result.outcome, CheckinOutcome::Delivered) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_FALSE(fs::exists(dir.report())) << c.what;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.what << ": a redirect is not followed";
    EXPECT_EQ(requests[0].header("X-Zuna-Update-Outcome"),
              c.update_headers ? std::optional<std::string>("success") : std::nullopt)
        << c.what;
    EXPECT_FALSE(requests[0].header("X-Zuna-Update-Failure-Class")) << c.what;
    EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: " + std::to_string(c.status)})
        << c.what;
  }
}

TEST(CheckinRequest, ADirectoryInPlaceOfTheReportIsNeitherSentNorRemoved) {
  HttpServer server;
  server.route(kManifest, HttpReply::with_body(""));
  CheckinDir dir;
  // A directory under the report's name cannot be read as a report. The check-in goes ahead with
  // just the six identity headers and leaves the directory alone.
  fs::create_directory(dir.report());

  auto result =
      rara::checkin::check_in_once(rara::testing::loopback_settings(server.base_url(), dir.path()));

  EXPECT_EQ(result.outcome, CheckinOutcome::Delivered);
  EXPECT_EQ(checkin_headers_of(server.requests().at(0)).size(), 6u);
  EXPECT_TRUE(fs::is_directory(dir.report()));
}

TEST(CheckinRequest, UnreachableEndpointKeepsTheReportForTheNextDeliveredCheckIn) {
  CheckinDir dir;
  dir.write_report(R"({"outcome":"success","from_version":"1.24.0"})");
  // Shared with the callback below, so changing the string later points the same settings at a
  // live server.
  auto base = std::make_shared<std::string>(closed_base_url());
  auto settings = rara::testing::loopback_settings("", dir.path());
  settings.base_url = [base](ReleaseChannel) { return *base; };
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  auto failed = rara::checkin::check_in_once(settings);
  EXPECT_EQ(failed.outcome, CheckinOutcome::RequestFailed);
  // No answer means no delivery, so the report must survive for the next attempt.
  EXPECT_TRUE(fs::exists(dir.report()));
  EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: skipped (request failed)"});

  HttpServer server;
  // Even a 500 counts as a delivery: the server received the headers, which is enough for the
  // report to be removed.
  server.route(kManifest, HttpReply::with_body("", 500));
  *base = server.base_url();
  auto delivered = rara::checkin::check_in_once(settings);
  EXPECT_EQ(delivered.outcome, CheckinOutcome::Delivered);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Zuna-Update-Outcome"), "success");
  EXPECT_EQ(requests[0].header("X-Zuna-Update-From"), "1.24.0");
  EXPECT_FALSE(fs::exists(dir.report()));
}

// The check-in carries the installation's identity: as the program builds
// it, it speaks only HTTPS, so a plain-HTTP endpoint is never even reached
// and the pending report waits for a delivery.
TEST(CheckinRequest, APlainHttpEndpointIsNeverReachedAsTheProgramBuildsTheCheckIn) {
  HttpServer server;
  server.route(kManifest, HttpReply::with_body("{}"));
  CheckinDir dir;
  dir.write_report(R"({"outcome":"success","from_version":"1.24.0"})");
  auto settings = rara::testing::loopback_settings(server.base_url(), dir.path());
  // Takes the value from default-constructed settings rather than writing it out, so the test
  // follows whatever the program itself would use.
  settings.test_only_plain_http_to_loopback =
      rara::checkin::CheckinSettings{}.test_only_plain_http_to_loopback;
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  auto result = rara::checkin::check_in_once(settings);

  EXPECT_EQ(result.outcome, CheckinOutcome::RequestFailed);
  // Counts connections, not requests: the refusal must come before anything is opened to the
  // server.
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_TRUE(fs::exists(dir.report()));
  EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: skipped (request failed)"});
}

// An endpoint that takes the check-in and does not answer until the test
// ends, with a pending report waiting.
class SilentEndpoint : public ::testing::Test {
 protected:
  SilentEndpoint() {
    // The handler holds its own shared pointer to the gate, so the gate exists as long as the
    // handler may run.
    server_.route(kManifest, HttpServer::Handler([gate = gate_](const LoggedRequest&) {
                    gate->pass();
                    return HttpReply::with_body("");
                  }));
    dir_.write_report(R"({"outcome":"success"})");
  }
  // The destructor's body runs before the members are destroyed, so a handler still waiting is let
  // go before the server is taken down.
  ~SilentEndpoint() override { gate_->release(); }

  // The order of the members matters: settings_ is built from server_ and dir_, so it has to come
  // after both.
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  HttpServer server_;
  CheckinDir dir_;
  CheckinSettings settings_ = rara::testing::loopback_settings(server_.base_url(), dir_.path());
};

TEST_F(SilentEndpoint, NoAnswerWithinTheTimeOutIsAFailedRequest) {
  // Short, so that the test ends quickly. The gate stays shut throughout, and the timeout is the
  // only thing that can end the request.
  settings_.timing.request_timeout = std::chrono::milliseconds(300);
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  auto result = rara::checkin::check_in_once(settings_);

  // Shows that the request did reach the server, so the failure comes from the missing answer and
  // not from the connection.
  EXPECT_TRUE(gate_->wait_entered());
  EXPECT_EQ(result.outcome, CheckinOutcome::RequestFailed);
  EXPECT_TRUE(fs::exists(dir_.report()));
  EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: skipped (request failed)"});
}

TEST_F(SilentEndpoint, StopWhileWaitingForTheAnswerAbandonsTheCheckIn) {
  rara::log::CaptureSink sink(rara::log::Level::Debug);

  // Declared before the worker, which writes to it. The worker is then joined first even if an
  // assertion returns early, and the test reads the result only after join().
  std::optional<rara::checkin::CheckinResult> result;
  std::jthread worker(
      [&](std::stop_token stop) { result = rara::checkin::check_in_once(settings_, stop); });
  // Waits until the handler holds the request, so the stop arrives while the check-in is waiting
  // for the answer and not before it was sent.
  ASSERT_TRUE(gate_->wait_entered());
  worker.request_stop();
  worker.join();

  ASSERT_TRUE(result);
  EXPECT_EQ(result->outcome, CheckinOutcome::Abandoned);
  EXPECT_TRUE(fs::exists(dir_.report()));
  // A stop is not a failure: unlike a timeout it leaves no log line, though the report is kept in
  // both cases.
  EXPECT_TRUE(checkin_log(sink).empty());
}

TEST(CheckinRequest, EndsEarlyWithoutReleaseBuildDirectoryOrIdentifier) {
  // Shared by the three cases below. Each breaks one precondition, and the final check shows that
  // none of them sent a request.
  HttpServer server;
  server.route(kManifest, HttpReply::with_body(""));

  {
    CheckinDir dir;
    auto settings = rara::testing::loopback_settings(server.base_url(), dir.path());
    settings.release_test = [] { return ReleaseChannel::NotRelease; };
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    EXPECT_EQ(rara::checkin::check_in_once(settings).outcome, CheckinOutcome::NotRelease);
    EXPECT_EQ(checkin_log(sink),
              std::vector<std::string>{"checkin: not a release build, skipping"});
    // The release test comes first, so a build that is not a release leaves no identifier behind
    // either.
    EXPECT_FALSE(fs::exists(dir.path() / "install-id"));
  }
  {
    CheckinDir dir;
    auto settings = rara::testing::loopback_settings(server.base_url(), dir.path());
    settings.app_dir = []() -> rara::Result<fs::path> { return rara::fail("no home"); };
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    EXPECT_EQ(rara::checkin::check_in_once(settings).outcome, CheckinOutcome::NoAppDir);
    EXPECT_EQ(checkin_log(sink), std::vector<std::string>{"checkin: no app config dir, skipping"});
  }
  {
    // The application directory is a file: no identifier can be read or made.
    CheckinDir dir;
    // Nothing can be created beneath a plain file, so the identifier can be neither loaded nor
    // stored and the check-in gives up before the request.
    fs::path not_a_dir = dir.path() / "plain-file";
    std::ofstream(not_a_dir) << "x";
    auto settings = rara::testing::loopback_settings(server.base_url(), not_a_dir);
    rara::log::CaptureSink sink(rara::log::Level::Debug);
    EXPECT_EQ(rara::checkin::check_in_once(settings).outcome, CheckinOutcome::NoInstallId);
    EXPECT_EQ(checkin_log(sink),
              std::vector<std::string>{"checkin: could not resolve install identity, skipping"});
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(CheckinRequest, TheIdentifierIsKeptAcrossCheckIns) {
  HttpServer server;
  server.route(kManifest, HttpReply::with_body(""));
  CheckinDir dir;
  auto settings = rara::testing::loopback_settings(server.base_url(), dir.path());
  // The results are ignored here, as the two recorded requests tell whether both check-ins got
  // through.
  rara::checkin::check_in_once(settings);
  rara::checkin::check_in_once(settings);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto first = requests[0].header("X-Zuna-Install-Id");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 36u);
  // The second check-in must read back the stored identifier instead of making a new one.
  EXPECT_EQ(requests[1].header("X-Zuna-Install-Id"), first);
}

}  // namespace
